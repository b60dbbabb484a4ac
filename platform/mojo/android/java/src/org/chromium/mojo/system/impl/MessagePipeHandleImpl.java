package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.Handle;
import org.chromium.mojo.system.MessagePipeHandle;
import org.chromium.mojo.system.ResultAnd;

import java.util.List;

class MessagePipeHandleImpl extends HandleBase implements MessagePipeHandle {
    MessagePipeHandleImpl(CoreImpl core, int handle) {
        super(core, handle);
    }

    MessagePipeHandleImpl(HandleBase other) {
        super(other);
    }

    @Override
    public MessagePipeHandle pass() {
        return new MessagePipeHandleImpl(this);
    }

    @Override
    public void writeMessage(byte[] bytes, List<? extends Handle> handles) {
        core().writeMessage(this, bytes, handles);
    }

    @Override
    public ResultAnd<ReadMessageResult> readMessage() {
        return core().readMessage(this);
    }
}
