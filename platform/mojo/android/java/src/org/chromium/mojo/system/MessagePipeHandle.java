package org.chromium.mojo.system;

import java.util.List;

/** One end of a message pipe. */
public interface MessagePipeHandle extends Handle {
    /** A message read from a pipe: its bytes and the handles it carried. */
    class ReadMessageResult {
        public byte[] mData;
        public List<UntypedHandle> mHandles;
    }

    @Override
    MessagePipeHandle pass();

    /**
     * Writes |bytes| with |handles|, which are consumed (closed or sent)
     * whatever the result.
     */
    void writeMessage(byte[] bytes, List<? extends Handle> handles);

    /**
     * The next message. SHOULD_WAIT when none is queued,
     * FAILED_PRECONDITION when none will come.
     */
    ResultAnd<ReadMessageResult> readMessage();
}
