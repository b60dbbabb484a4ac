package org.chromium.arc.bridge;

import org.chromium.mojo.system.MessagePipeHandle;

/**
 * The Java side of libbridgesupport as a Java service of the container
 * would hold it: the natives the library registers, and the pipe it hands
 * back, passed on to a listener.
 */
public class ArcBridgeSupport {
    /** Told on the Mojo thread when a bootstrap has produced a pipe. */
    public interface Listener {
        void onMessagePipeReady(MessagePipeHandle pipe, int version);
    }

    private final Listener mListener;

    public ArcBridgeSupport(Listener listener) {
        mListener = listener;
    }

    // Called by the library on its Mojo thread.
    private void onMessagePipeReady(MessagePipeHandle pipe, int version) {
        mListener.onMessagePipeReady(pipe, version);
    }

    public static native long nativeInit(ArcBridgeSupport self);
    public static native void nativeBuildInfoInit(long nativeHandle);
    public static native int nativeConvertFileDescriptorToMojoHandle(long nativeHandle, int fd);
    public static native int nativeConvertMojoHandleToFileDescriptor(long nativeHandle, int handle);
    public static native void nativeDispose(long nativeHandle);
    public static native void nativeRunOnMojoThread(long nativeHandle, Runnable runnable);
    public static native void nativeBootstrap(long nativeHandle);
}
