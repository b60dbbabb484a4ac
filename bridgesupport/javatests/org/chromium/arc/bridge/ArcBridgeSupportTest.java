package org.chromium.arc.bridge;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import org.chromium.mojo.system.Core;
import org.chromium.mojo.system.MessagePipeHandle;
import org.chromium.mojo.system.Pair;
import org.chromium.mojo.system.impl.CoreImpl;
import org.junit.BeforeClass;
import org.junit.Test;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * libbridgesupport's natives in a real JVM, next to arcbridge-hal and the
 * stand-in browser (run by android_container_fixture).
 */
public class ArcBridgeSupportTest {
    private static ContainerControl sContainer;
    private static Core sCore;

    /** A pipe handed to Java, with the thread it came on. */
    private static final class Ready {
        final MessagePipeHandle mPipe;
        final int mVersion;
        final String mThread;

        Ready(MessagePipeHandle pipe, int version, String thread) {
            mPipe = pipe;
            mVersion = version;
            mThread = thread;
        }
    }

    private static final class Recorder implements ArcBridgeSupport.Listener {
        private final BlockingQueue<Ready> mReady = new LinkedBlockingQueue<>();

        @Override
        public void onMessagePipeReady(MessagePipeHandle pipe, int version) {
            mReady.add(new Ready(pipe, version, Thread.currentThread().getName()));
        }

        Ready take() throws InterruptedException {
            Ready ready = mReady.poll(MojoTestSupport.BOUND_MS, TimeUnit.MILLISECONDS);
            assertNotNull("no pipe within the bound", ready);
            return ready;
        }

        boolean isEmpty() {
            return mReady.isEmpty();
        }
    }

    @BeforeClass
    public static void loadLibrary() throws Exception {
        System.load(System.getProperty("bridgesupport.library"));
        sContainer = ContainerControl.connect();
        sCore = CoreImpl.getInstance();
    }

    /** Waits until every line logged so far has reached the fixture. */
    private static void syncLog() throws Exception {
        String marker = "log marker " + System.nanoTime();
        System.err.println(marker);
        assertTrue(sContainer.logged(marker, 1));
    }

    /** Runs nothing on the Mojo thread and waits for it: what was posted before has run. */
    private static void flushMojoThread(long handle) throws InterruptedException {
        CountDownLatch done = new CountDownLatch(1);
        ArcBridgeSupport.nativeRunOnMojoThread(handle, done::countDown);
        assertTrue(done.await(MojoTestSupport.BOUND_MS, TimeUnit.MILLISECONDS));
    }

    private static int queryVersion(MessagePipeHandle pipe, long requestId) {
        pipe.writeMessage(MojoTestSupport.queryVersion(requestId), null);
        return MojoTestSupport.versionFromReply(
                MojoTestSupport.readWithin(sCore, pipe).mData, requestId);
    }

    @Test
    public void initHandsOverAPipeToTheHalOnTheMojoThread() throws Exception {
        Recorder recorder = new Recorder();
        long first = ArcBridgeSupport.nativeInit(new ArcBridgeSupport(recorder));
        long second = ArcBridgeSupport.nativeInit(new ArcBridgeSupport(recorder));
        Ready a = recorder.take();
        Ready b = recorder.take();
        assertEquals(71, a.mVersion);
        assertEquals("MojoThread", a.mThread);
        assertEquals("MojoThread", b.mThread);
        syncLog();
        assertEquals(1, sContainer.logCount("ArcBridgeSupportJni: classloader cached"));

        // The HAL's forwarder answers the version query.
        assertEquals(71, queryVersion(a.mPipe, 1));

        // A registration written by hand reaches the browser.
        Pair<MessagePipeHandle, MessagePipeHandle> instance = sCore.createMessagePipe();
        a.mPipe.writeMessage(MojoTestSupport.onAppInstanceReady(),
                Collections.singletonList(instance.first));
        assertFalse(instance.first.isValid());
        assertTrue(sContainer.hostSaw("instance OnAppInstanceReady", 1));

        a.mPipe.close();
        b.mPipe.close();
        instance.second.close();
        ArcBridgeSupport.nativeDispose(first);
        ArcBridgeSupport.nativeDispose(second);
    }

    @Test
    public void bootstrapGivesAnotherIndependentPipe() throws Exception {
        Recorder recorder = new Recorder();
        long handle = ArcBridgeSupport.nativeInit(new ArcBridgeSupport(recorder));
        Ready first = recorder.take();
        ArcBridgeSupport.nativeBootstrap(handle);
        Ready second = recorder.take();
        assertTrue(sContainer.logged(
                "ArcBridgeSupportJni: nativeBootstrap \u2014 re-running bootstrap", 1));
        first.mPipe.close();
        assertEquals(71, queryVersion(second.mPipe, 7));
        second.mPipe.close();

        ArcBridgeSupport.nativeBootstrap(0);
        assertTrue(sContainer.logged("ArcBridgeSupportJni: nativeBootstrap null native", 1));
        ArcBridgeSupport.nativeDispose(handle);
    }

    @Test
    public void aRestartedHalReachesJavaOnlyThroughBootstrap() throws Exception {
        Recorder recorder = new Recorder();
        long handle = ArcBridgeSupport.nativeInit(new ArcBridgeSupport(recorder));
        Ready before = recorder.take();
        sContainer.killHal();
        sContainer.startHal();
        flushMojoThread(handle);
        assertTrue("Java was bootstrapped again by itself", recorder.isEmpty());

        ArcBridgeSupport.nativeBootstrap(handle);
        Ready after = recorder.take();
        assertEquals(71, queryVersion(after.mPipe, 3));
        before.mPipe.close();
        after.mPipe.close();
        ArcBridgeSupport.nativeDispose(handle);
    }

    @Test
    public void runnablesRunInOrderOnTheMojoThreadPastAnException() throws Exception {
        long handle = ArcBridgeSupport.nativeInit(new ArcBridgeSupport(new Recorder()));
        List<String> ran = Collections.synchronizedList(new ArrayList<>());
        CountDownLatch done = new CountDownLatch(1);
        ArcBridgeSupport.nativeRunOnMojoThread(
                handle, () -> ran.add("first on " + Thread.currentThread().getName()));
        ArcBridgeSupport.nativeRunOnMojoThread(handle, () -> {
            throw new IllegalStateException("thrown on purpose");
        });
        ArcBridgeSupport.nativeRunOnMojoThread(handle, () -> {
            ran.add("third");
            done.countDown();
        });
        assertTrue(done.await(MojoTestSupport.BOUND_MS, TimeUnit.MILLISECONDS));
        assertEquals(List.of("first on MojoThread", "third"), ran);
        syncLog();
        assertEquals(1, sContainer.logCount(
                "ArcBridgeSupportJni: exception in Runnable on Mojo thread"));

        ArcBridgeSupport.nativeRunOnMojoThread(0, () -> ran.add("never"));
        assertTrue(sContainer.logged(
                "ArcBridgeSupportJni: nativeRunOnMojoThread null native", 1));
        ArcBridgeSupport.nativeDispose(handle);
    }

    private static Field descriptorField() throws NoSuchFieldException {
        Field fd = FileDescriptor.class.getDeclaredField("fd");
        fd.setAccessible(true);
        return fd;
    }

    @Test
    public void descriptorsBecomeHandlesAndBack() throws Exception {
        Path file = Files.createTempFile("bridgesupport", ".txt");
        Files.write(file, "same bytes".getBytes(StandardCharsets.UTF_8));
        Field fdField = descriptorField();
        int mojoHandle;
        try (FileInputStream in = new FileInputStream(file.toFile())) {
            FileDescriptor descriptor = in.getFD();
            mojoHandle = ArcBridgeSupport.nativeConvertFileDescriptorToMojoHandle(
                    0, fdField.getInt(descriptor));
            assertNotEquals(0, mojoHandle);
            // Mojo owns it now.
            fdField.setInt(descriptor, -1);
        }
        int fd = ArcBridgeSupport.nativeConvertMojoHandleToFileDescriptor(0, mojoHandle);
        assertTrue(fd >= 0);
        FileDescriptor back = new FileDescriptor();
        fdField.setInt(back, fd);
        try (FileInputStream in = new FileInputStream(back)) {
            assertEquals("same bytes", new String(in.readAllBytes(), StandardCharsets.UTF_8));
        }
        Files.delete(file);

        assertEquals(0, ArcBridgeSupport.nativeConvertFileDescriptorToMojoHandle(0, -1));
        assertTrue(sContainer.logged("ArcBridgeSupportJni: MojoWrapPlatformHandle failed: ", 1));
    }

    @Test
    public void aPipeIsNoDescriptorAndStaysOpen() throws Exception {
        Pair<MessagePipeHandle, MessagePipeHandle> pipe = sCore.createMessagePipe();
        int raw = pipe.first.releaseNativeHandle();
        assertEquals(-1, ArcBridgeSupport.nativeConvertMojoHandleToFileDescriptor(0, raw));
        assertTrue(sContainer.logged("ArcBridgeSupportJni: MojoUnwrapPlatformHandle failed: ", 1));
        MessagePipeHandle still = sCore.acquireNativeHandle(raw).toMessagePipeHandle();
        still.writeMessage("still here".getBytes(StandardCharsets.UTF_8), null);
        assertEquals("still here", new String(
                MojoTestSupport.readWithin(sCore, pipe.second).mData, StandardCharsets.UTF_8));
        still.close();
        pipe.second.close();
    }

    @Test
    public void disposingAtOnceLeavesTheBootstrapItsOwnReference() throws Exception {
        ArcBridgeSupport.nativeDispose(0);
        Recorder recorder = new Recorder();
        long handle = ArcBridgeSupport.nativeInit(new ArcBridgeSupport(recorder));
        ArcBridgeSupport.nativeBuildInfoInit(handle);
        ArcBridgeSupport.nativeDispose(handle);
        // Nothing else holds the Java object; the posted bootstrap still
        // reaches it.
        System.gc();
        Ready ready = recorder.take();
        assertEquals(71, ready.mVersion);
        ready.mPipe.close();
    }
}
