package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.RunLoop;

/** A native task loop on the thread that created it. */
class BaseRunLoop implements RunLoop {
    private final CoreImpl mCore;
    private long mRunLoopID;

    BaseRunLoop(CoreImpl core) {
        mCore = core;
        mRunLoopID = nativeCreateBaseRunLoop();
    }

    @Override
    public void run() {
        nativeRun(mRunLoopID);
    }

    @Override
    public void runUntilIdle() {
        nativeRunUntilIdle(mRunLoopID);
    }

    @Override
    public void quit() {
        nativeQuit(mRunLoopID);
    }

    @Override
    public void postDelayedTask(Runnable runnable, long delayMs) {
        nativePostDelayedTask(mRunLoopID, runnable, delayMs);
    }

    @Override
    public void close() {
        if (mRunLoopID == 0) return;
        mCore.clearCurrentRunLoop();
        nativeDeleteMessageLoop(mRunLoopID);
        mRunLoopID = 0;
    }

    private native long nativeCreateBaseRunLoop();
    private native void nativeRun(long runLoopID);
    private native void nativeRunUntilIdle(long runLoopID);
    private native void nativeQuit(long runLoopID);
    private native void nativePostDelayedTask(long runLoopID, Runnable runnable, long delay);
    private native void nativeDeleteMessageLoop(long runLoopID);
}
