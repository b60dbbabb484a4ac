package org.chromium.arc.bridge;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import org.chromium.mojo.system.Core;
import org.chromium.mojo.system.MessagePipeHandle;
import org.chromium.mojo.system.MojoResult;
import org.chromium.mojo.system.ResultAnd;
import org.chromium.mojo.system.RunLoop;
import org.chromium.mojo.system.Watcher;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Reading from pipes with a bound, and the bytes of the messages used. */
public final class MojoTestSupport {
    static final long BOUND_MS = 20_000;

    private MojoTestSupport() {}

    /**
     * Waits up to the bound for |pipe| to be readable, on this thread's run
     * loop, and reads the message.
     */
    static MessagePipeHandle.ReadMessageResult readWithin(Core core, MessagePipeHandle pipe) {
        RunLoop loop = core.getCurrentRunLoop();
        if (loop == null) loop = core.createDefaultRunLoop();
        final RunLoop running = loop;
        final boolean[] ready = {false};
        Watcher watcher = core.getWatcher();
        assertEquals(MojoResult.OK,
                watcher.start(pipe, Core.HandleSignals.READABLE, result -> {
                    ready[0] = true;
                    running.quit();
                }));
        // A bound left over from an earlier wait must not end a later one.
        final boolean[] waiting = {true};
        running.postDelayedTask(() -> {
            if (waiting[0]) running.quit();
        }, BOUND_MS);
        running.run();
        waiting[0] = false;
        watcher.cancel();
        watcher.destroy();
        assertTrue("nothing to read within " + BOUND_MS + " ms", ready[0]);
        ResultAnd<MessagePipeHandle.ReadMessageResult> read = pipe.readMessage();
        assertEquals(MojoResult.describe(read.getMojoResult()), MojoResult.OK,
                read.getMojoResult());
        return read.getValue();
    }

    static ByteBuffer little(int size) {
        return ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    /** An interface-control QueryVersion request with a v1 header. */
    static byte[] queryVersion(long requestId) {
        ByteBuffer b = little(64);
        b.putInt(32).putInt(1).putInt(0).putInt(0xFFFFFFFF); // header v1, Run
        b.putInt(1).putInt(0).putLong(requestId);            // ExpectsResponse
        b.putInt(24).putInt(0);                              // RunMessageParams
        b.putInt(16).putInt(0).putLong(8);                   // union: QueryVersion
        b.putInt(8).putInt(0);                               // QueryVersion {}
        return b.array();
    }

    /** The version in the reply to queryVersion(|requestId|). */
    static int versionFromReply(byte[] reply, long requestId) {
        ByteBuffer b = ByteBuffer.wrap(reply).order(ByteOrder.LITTLE_ENDIAN);
        assertEquals(72, reply.length);
        assertEquals(32, b.getInt(0));
        assertEquals(0xFFFFFFFF, b.getInt(12));
        assertEquals(2, b.getInt(16)); // IsResponse
        assertEquals(requestId, b.getLong(24));
        assertEquals(16, b.getInt(56)); // QueryVersionResult
        return b.getInt(64);
    }

    /** ArcBridgeHost.OnAppInstanceReady (ordinal 2) with the instance as handle 0. */
    static byte[] onAppInstanceReady() {
        ByteBuffer b = little(40);
        b.putInt(24).putInt(0).putInt(0).putInt(2).putInt(0).putInt(0); // header v0
        b.putInt(16).putInt(0);                                         // params
        b.putInt(0).putInt(0); // pending_remote<AppInstance>: handle 0, version 0
        return b.array();
    }
}
