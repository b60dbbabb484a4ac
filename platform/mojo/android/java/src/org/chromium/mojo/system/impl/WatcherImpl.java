package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.Handle;
import org.chromium.mojo.system.MojoResult;
import org.chromium.mojo.system.Watcher;

/** Watches a handle on the current thread's run loop. */
class WatcherImpl implements Watcher {
    private long mImplPtr = nativeCreateWatcher();
    private Callback mCallback;

    @Override
    public int start(Handle handle, int signals, Callback callback) {
        if (mImplPtr == 0) return MojoResult.INVALID_ARGUMENT;
        if (!(handle instanceof HandleBase)) return MojoResult.INVALID_ARGUMENT;
        int result = nativeStart(mImplPtr, ((HandleBase) handle).getNativeHandle(), signals);
        if (result == MojoResult.OK) mCallback = callback;
        return result;
    }

    @Override
    public void cancel() {
        if (mImplPtr == 0) return;
        mCallback = null;
        nativeCancel(mImplPtr);
    }

    @Override
    public void destroy() {
        if (mImplPtr == 0) return;
        nativeDelete(mImplPtr);
        mImplPtr = 0;
    }

    // Called by the native watcher.
    private void onHandleReady(int result) {
        if (mCallback != null) mCallback.onResult(result);
    }

    private native long nativeCreateWatcher();
    private native int nativeStart(long implPtr, int mojoHandle, int flags);
    private native void nativeCancel(long implPtr);
    private native void nativeDelete(long implPtr);
}
