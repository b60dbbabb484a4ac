package org.chromium.mojo.system;

/** The Mojo system calls. */
public interface Core {
    /** Handle signal bits. */
    final class HandleSignals {
        public static final int NONE = 0;
        public static final int READABLE = 1;
        public static final int WRITABLE = 2;
        public static final int PEER_CLOSED = 4;

        private HandleSignals() {}
    }

    /** What a handle's signals are now and what they may become. */
    final class HandleSignalsState {
        private final int mSatisfied;
        private final int mSatisfiable;

        public HandleSignalsState(int satisfied, int satisfiable) {
            mSatisfied = satisfied;
            mSatisfiable = satisfiable;
        }

        public int getSatisfiedSignals() {
            return mSatisfied;
        }

        public int getSatisfiableSignals() {
            return mSatisfiable;
        }
    }

    /** Microseconds on a monotonic clock. */
    long getTimeTicksNow();

    Pair<MessagePipeHandle, MessagePipeHandle> createMessagePipe();

    SharedBufferHandle createSharedBuffer(long numBytes);

    /** Takes ownership of a native handle value. */
    UntypedHandle acquireNativeHandle(int handle);

    Watcher getWatcher();

    /** A run loop for the calling thread, which must have none yet. */
    RunLoop createDefaultRunLoop();

    /** The calling thread's run loop, or null. */
    RunLoop getCurrentRunLoop();
}
