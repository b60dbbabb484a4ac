package org.chromium.mojo.system;

import java.io.Closeable;

/** A Mojo handle owned by Java. Closing it closes the native handle. */
public interface Handle extends Closeable {
    @Override
    void close();

    /** Satisfied and satisfiable signals, as Core.HandleSignals bits. */
    Core.HandleSignalsState querySignalsState();

    boolean isValid();

    UntypedHandle toUntypedHandle();

    Core getCore();

    /** This handle's value, leaving this object invalid. */
    Handle pass();

    /** Gives up ownership of the native handle and returns its value. */
    int releaseNativeHandle();
}
