package org.chromium.mojo.system.impl;

import org.chromium.mojo.system.Core;
import org.chromium.mojo.system.Handle;
import org.chromium.mojo.system.MessagePipeHandle;
import org.chromium.mojo.system.MojoException;
import org.chromium.mojo.system.MojoResult;
import org.chromium.mojo.system.Pair;
import org.chromium.mojo.system.ResultAnd;
import org.chromium.mojo.system.RunLoop;
import org.chromium.mojo.system.SharedBufferHandle;
import org.chromium.mojo.system.UntypedHandle;
import org.chromium.mojo.system.Watcher;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

/** Core on the native Mojo of the library that registered its natives. */
public class CoreImpl implements Core {
    /** What nativeReadMessage returns. */
    static final class RawReadResult {
        final int mMojoResult;
        final byte[] mData;
        final int[] mHandles;

        RawReadResult(int mojoResult, byte[] data, int[] handles) {
            mMojoResult = mojoResult;
            mData = data;
            mHandles = handles;
        }
    }

    private static final CoreImpl INSTANCE = new CoreImpl();
    private static final ThreadLocal<BaseRunLoop> CURRENT_RUN_LOOP = new ThreadLocal<>();

    public static Core getInstance() {
        return INSTANCE;
    }

    private CoreImpl() {}

    @Override
    public long getTimeTicksNow() {
        return nativeGetTimeTicksNow();
    }

    @Override
    public Pair<MessagePipeHandle, MessagePipeHandle> createMessagePipe() {
        int[] ends = new int[2];
        check(nativeCreateMessagePipe(null, ends));
        return new Pair<>(new MessagePipeHandleImpl(this, ends[0]),
                new MessagePipeHandleImpl(this, ends[1]));
    }

    /** Data pipes are not part of this Mojo: always throws UNIMPLEMENTED. */
    public void createDataPipe() {
        check(nativeCreateDataPipe(null, new int[2]));
    }

    @Override
    public SharedBufferHandle createSharedBuffer(long numBytes) {
        int[] handle = new int[1];
        check(nativeCreateSharedBuffer(null, numBytes, handle));
        return new SharedBufferHandleImpl(this, handle[0]);
    }

    @Override
    public UntypedHandle acquireNativeHandle(int handle) {
        return new UntypedHandleImpl(this, handle);
    }

    @Override
    public Watcher getWatcher() {
        return new WatcherImpl();
    }

    @Override
    public RunLoop createDefaultRunLoop() {
        if (CURRENT_RUN_LOOP.get() != null) {
            throw new MojoException(MojoResult.ALREADY_EXISTS);
        }
        BaseRunLoop runLoop = new BaseRunLoop(this);
        CURRENT_RUN_LOOP.set(runLoop);
        return runLoop;
    }

    @Override
    public RunLoop getCurrentRunLoop() {
        return CURRENT_RUN_LOOP.get();
    }

    void clearCurrentRunLoop() {
        CURRENT_RUN_LOOP.remove();
    }

    int close(int handle) {
        return nativeClose(handle);
    }

    HandleSignalsState queryHandleSignalsState(int handle) {
        int[] signals = new int[2];
        check(nativeQueryHandleSignalsState(handle, signals));
        return new HandleSignalsState(signals[0], signals[1]);
    }

    void writeMessage(HandleBase pipe, byte[] bytes, List<? extends Handle> handles) {
        int[] raw = null;
        if (handles != null) {
            raw = new int[handles.size()];
            for (int i = 0; i < raw.length; ++i) {
                raw[i] = handles.get(i).releaseNativeHandle();
            }
        }
        check(nativeWriteMessage(pipe.getNativeHandle(), bytes, raw, 0));
    }

    ResultAnd<MessagePipeHandle.ReadMessageResult> readMessage(HandleBase pipe) {
        RawReadResult raw = nativeReadMessage(pipe.getNativeHandle(), 0);
        if (raw.mMojoResult != MojoResult.OK && raw.mMojoResult != MojoResult.SHOULD_WAIT
                && raw.mMojoResult != MojoResult.FAILED_PRECONDITION) {
            throw new MojoException(raw.mMojoResult);
        }
        MessagePipeHandle.ReadMessageResult result = new MessagePipeHandle.ReadMessageResult();
        result.mData = raw.mData;
        result.mHandles = new ArrayList<>();
        for (int handle : raw.mHandles) {
            result.mHandles.add(new UntypedHandleImpl(this, handle));
        }
        return new ResultAnd<>(raw.mMojoResult, result);
    }

    SharedBufferHandle duplicate(HandleBase buffer, boolean readOnly) {
        int[] handle = new int[1];
        check(nativeDuplicate(buffer.getNativeHandle(), readOnly, handle));
        return new SharedBufferHandleImpl(this, handle[0]);
    }

    ByteBuffer map(HandleBase buffer, long offset, long numBytes) {
        ByteBuffer mapped = nativeMap(buffer.getNativeHandle(), offset, numBytes, 0);
        if (mapped == null) {
            throw new MojoException(MojoResult.INVALID_ARGUMENT);
        }
        return mapped;
    }

    void unmap(ByteBuffer buffer) {
        check(nativeUnmap(buffer));
    }

    /** Bytes to skip in |buffer| for its data to start on |alignment|. */
    int getNativeBufferOffset(ByteBuffer buffer, int alignment) {
        return nativeGetNativeBufferOffset(buffer, alignment);
    }

    private static void check(int result) {
        if (result != MojoResult.OK) {
            throw new MojoException(result);
        }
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
    private native int nativeGetNativeBufferOffset(ByteBuffer buffer, int alignment);
}
