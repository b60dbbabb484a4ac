package org.chromium.mojo.system;

import java.io.Closeable;

/** A task loop on the thread that created it. */
public interface RunLoop extends Closeable {
    /** Runs until quit() is called from a task. */
    void run();

    /** Runs the tasks that are ready, then returns. */
    void runUntilIdle();

    void quit();

    void postDelayedTask(Runnable runnable, long delayMs);

    @Override
    void close();
}
