package org.chromium.mojo.system;

/** A Mojo result together with a value that is meaningful when it is OK. */
public class ResultAnd<A> {
    private final int mMojoResult;
    private final A mValue;

    public ResultAnd(int result, A value) {
        mMojoResult = result;
        mValue = value;
    }

    public int getMojoResult() {
        return mMojoResult;
    }

    public A getValue() {
        return mValue;
    }
}
