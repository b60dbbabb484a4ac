package org.chromium.mojo.system;

/** Watches a handle's signals on the current thread's run loop. */
public interface Watcher {
    /** Told with OK while the signals are met, or with why they never will be. */
    interface Callback {
        void onResult(int result);
    }

    int start(Handle handle, int signals, Callback callback);

    void cancel();

    void destroy();
}
