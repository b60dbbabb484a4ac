package org.chromium.mojo.system;

/** A handle of unknown type, to be given its type by the receiver. */
public interface UntypedHandle extends Handle {
    @Override
    UntypedHandle pass();

    MessagePipeHandle toMessagePipeHandle();

    SharedBufferHandle toSharedBufferHandle();
}
