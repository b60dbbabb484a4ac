package org.chromium.mojo.system;

import java.nio.ByteBuffer;

/** A region of memory that several handles and processes can map. */
public interface SharedBufferHandle extends Handle {
    @Override
    SharedBufferHandle pass();

    /** Another handle to the same memory; read-only if asked. */
    SharedBufferHandle duplicate(boolean readOnly);

    /** Maps |numBytes| at |offset| (a multiple of the page size). */
    ByteBuffer map(long offset, long numBytes);

    void unmap(ByteBuffer buffer);
}
