package org.chromium.mojo.system;

/** Two values, such as the ends of a new message pipe. */
public class Pair<F, S> {
    public final F first;
    public final S second;

    public Pair(F first, S second) {
        this.first = first;
        this.second = second;
    }
}
