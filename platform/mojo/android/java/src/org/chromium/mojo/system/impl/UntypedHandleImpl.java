package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.MessagePipeHandle;
import org.chromium.mojo.system.SharedBufferHandle;
import org.chromium.mojo.system.UntypedHandle;

class UntypedHandleImpl extends HandleBase implements UntypedHandle {
    UntypedHandleImpl(CoreImpl core, int handle) {
        super(core, handle);
    }

    UntypedHandleImpl(HandleBase other) {
        super(other);
    }

    @Override
    public UntypedHandle pass() {
        return new UntypedHandleImpl(this);
    }

    @Override
    public MessagePipeHandle toMessagePipeHandle() {
        return new MessagePipeHandleImpl(this);
    }

    @Override
    public SharedBufferHandle toSharedBufferHandle() {
        return new SharedBufferHandleImpl(this);
    }
}
