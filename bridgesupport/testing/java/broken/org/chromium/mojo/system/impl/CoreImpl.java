package org.chromium.mojo.system.impl;

import java.nio.ByteBuffer;

/** A CoreImpl from a library version without nativeGetNativeBufferOffset. */
public class CoreImpl {
    static final class RawReadResult {
        RawReadResult(int mojoResult, byte[] data, int[] handles) {}
    }

    private native long nativeGetTimeTicksNow();
    private native int nativeCreateMessagePipe(ByteBuffer options, int[] ends);
    private native int nativeCreateDataPipe(ByteBuffer options, int[] ends);
    private native int nativeCreateSharedBuffer(ByteBuffer options, long numBytes, int[] handle);
    private native int nativeClose(int handle);
    private native int nativeQueryHandleSignalsState(int handle, int[] signals);
    private native int nativeWriteMessage(int pipe, byte[] bytes, int[] handles, int flags);
    private native RawReadResult nativeReadMessage(int pipe, int flags);
    private native int nativeReadData(int handle, ByteBuffer elements, int elementsSize, int flags);
    private native int nativeBeginReadData(int handle, int numBytes, int flags);
    private native int nativeEndReadData(int handle, int numBytesRead);
    private native int nativeWriteData(int handle, ByteBuffer elements, int limit, int flags);
    private native int nativeBeginWriteData(int handle, int numBytes, int flags);
    private native int nativeEndWriteData(int handle, int numBytesWritten);
    private native int nativeDuplicate(int handle, boolean readOnly, int[] duplicate);
    private native ByteBuffer nativeMap(int handle, long offset, long numBytes, int flags);
    private native int nativeUnmap(ByteBuffer buffer);
}
