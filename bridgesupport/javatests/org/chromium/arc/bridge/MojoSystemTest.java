package org.chromium.arc.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import org.chromium.mojo.system.Core;
import org.chromium.mojo.system.MessagePipeHandle;
import org.chromium.mojo.system.MojoException;
import org.chromium.mojo.system.MojoResult;
import org.chromium.mojo.system.Pair;
import org.chromium.mojo.system.RunLoop;
import org.chromium.mojo.system.SharedBufferHandle;
import org.chromium.mojo.system.UntypedHandle;
import org.chromium.mojo.system.Watcher;
import org.chromium.mojo.system.impl.CoreImpl;
import org.junit.BeforeClass;
import org.junit.Test;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Collections;

/** The Mojo Java system on the natives libbridgesupport registers. */
public class MojoSystemTest {
    private static Core sCore;

    @BeforeClass
    public static void loadLibrary() {
        System.load(System.getProperty("bridgesupport.library"));
        sCore = CoreImpl.getInstance();
    }

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    @Test
    public void aMessageCarriesBytesAndAPipe() {
        Pair<MessagePipeHandle, MessagePipeHandle> pipe = sCore.createMessagePipe();
        Pair<MessagePipeHandle, MessagePipeHandle> carried = sCore.createMessagePipe();
        pipe.first.writeMessage(bytes("with a pipe"), Collections.singletonList(carried.first));
        assertFalse(carried.first.isValid());

        MessagePipeHandle.ReadMessageResult read = MojoTestSupport.readWithin(sCore, pipe.second);
        assertArrayEquals(bytes("with a pipe"), read.mData);
        assertEquals(1, read.mHandles.size());
        // The pipe that travelled still connects to the end kept here.
        MessagePipeHandle arrived = read.mHandles.get(0).toMessagePipeHandle();
        arrived.writeMessage(bytes("through it"), null);
        assertArrayEquals(bytes("through it"),
                MojoTestSupport.readWithin(sCore, carried.second).mData);

        assertEquals(MojoResult.SHOULD_WAIT, pipe.second.readMessage().getMojoResult());
        pipe.first.close();
        assertTrue((pipe.second.querySignalsState().getSatisfiedSignals()
                           & Core.HandleSignals.PEER_CLOSED)
                != 0);
        assertEquals(MojoResult.FAILED_PRECONDITION, pipe.second.readMessage().getMojoResult());
        pipe.second.close();
        arrived.close();
        carried.second.close();
    }

    @Test
    public void aWatcherOnTheRunLoopSeesThePeerGo() {
        Pair<MessagePipeHandle, MessagePipeHandle> pipe = sCore.createMessagePipe();
        RunLoop loop = sCore.getCurrentRunLoop();
        if (loop == null) loop = sCore.createDefaultRunLoop();
        final RunLoop running = loop;
        final int[] result = {-1};
        Watcher watcher = sCore.getWatcher();
        assertEquals(MojoResult.OK,
                watcher.start(pipe.second, Core.HandleSignals.READABLE, r -> {
                    result[0] = r;
                    running.quit();
                }));
        running.postDelayedTask(pipe.first::close, 0);
        final boolean[] waiting = {true};
        running.postDelayedTask(() -> {
            if (waiting[0]) running.quit();
        }, MojoTestSupport.BOUND_MS);
        running.run();
        waiting[0] = false;
        watcher.destroy();
        assertEquals(MojoResult.FAILED_PRECONDITION, result[0]);
        pipe.second.close();
    }

    @Test
    public void aSharedBufferMappedTwiceSeesTheSameBytes() {
        SharedBufferHandle buffer = sCore.createSharedBuffer(8192);
        SharedBufferHandle copy = buffer.duplicate(false);
        ByteBuffer one = buffer.map(0, 8192);
        ByteBuffer two = copy.map(4096, 4096);
        one.put(4096, (byte) 42);
        assertEquals(42, two.get(0));
        buffer.unmap(one);
        copy.unmap(two);

        SharedBufferHandle readOnly = buffer.duplicate(true);
        ByteBuffer view = readOnly.map(0, 4096);
        assertEquals(0, view.get(0));
        readOnly.unmap(view);
        // Through an untyped handle, as a message would deliver it.
        UntypedHandle untyped = buffer.toUntypedHandle();
        assertFalse(buffer.isValid());
        SharedBufferHandle again = untyped.toSharedBufferHandle();
        ByteBuffer three = again.map(4096, 4096);
        assertEquals(42, three.get(0));
        again.unmap(three);
        again.close();
        copy.close();
        readOnly.close();
    }

    @Test
    public void dataPipesAreNotPartOfThisMojo() {
        try {
            ((CoreImpl) sCore).createDataPipe();
            fail("a data pipe was made");
        } catch (MojoException e) {
            assertEquals(MojoResult.UNIMPLEMENTED, e.getMojoResult());
        }
    }
}
