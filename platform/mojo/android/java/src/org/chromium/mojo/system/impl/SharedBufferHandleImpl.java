package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.SharedBufferHandle;

import java.nio.ByteBuffer;

class SharedBufferHandleImpl extends HandleBase implements SharedBufferHandle {
    SharedBufferHandleImpl(CoreImpl core, int handle) {
        super(core, handle);
    }

    SharedBufferHandleImpl(HandleBase other) {
        super(other);
    }

    @Override
    public SharedBufferHandle pass() {
        return new SharedBufferHandleImpl(this);
    }

    @Override
    public SharedBufferHandle duplicate(boolean readOnly) {
        return core().duplicate(this, readOnly);
    }

    @Override
    public ByteBuffer map(long offset, long numBytes) {
        return core().map(this, offset, numBytes);
    }

    @Override
    public void unmap(ByteBuffer buffer) {
        core().unmap(buffer);
    }
}
