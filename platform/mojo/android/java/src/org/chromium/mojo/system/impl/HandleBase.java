package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.Core;
import org.chromium.mojo.system.Handle;
import org.chromium.mojo.system.UntypedHandle;

/** Owns one native handle value; 0 once closed or passed on. */
abstract class HandleBase implements Handle {
    private final CoreImpl mCore;
    private int mHandle;

    HandleBase(CoreImpl core, int handle) {
        mCore = core;
        mHandle = handle;
    }

    /** Takes over |other|'s native handle. */
    HandleBase(HandleBase other) {
        mCore = other.mCore;
        mHandle = other.releaseNativeHandle();
    }

    @Override
    public void close() {
        if (mHandle != 0) {
            mCore.close(mHandle);
            mHandle = 0;
        }
    }

    @Override
    public Core.HandleSignalsState querySignalsState() {
        return mCore.queryHandleSignalsState(mHandle);
    }

    @Override
    public boolean isValid() {
        return mHandle != 0;
    }

    @Override
    public UntypedHandle toUntypedHandle() {
        return new UntypedHandleImpl(this);
    }

    @Override
    public Core getCore() {
        return mCore;
    }

    @Override
    public int releaseNativeHandle() {
        int handle = mHandle;
        mHandle = 0;
        return handle;
    }

    int getNativeHandle() {
        return mHandle;
    }

    CoreImpl core() {
        return mCore;
    }
}
