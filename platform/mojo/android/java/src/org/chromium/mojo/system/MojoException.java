package org.chromium.mojo.system;

/** A Mojo call failed with a result other than OK. */
public class MojoException extends RuntimeException {
    private final int mCode;

    public MojoException(int code) {
        super("Mojo error: " + MojoResult.describe(code));
        mCode = code;
    }

    public int getMojoResult() {
        return mCode;
    }
}
