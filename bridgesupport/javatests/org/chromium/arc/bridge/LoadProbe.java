package org.chromium.arc.bridge;

/** Loads the library given as the argument in a JVM of its own and says how it went. */
public final class LoadProbe {
    private LoadProbe() {}

    public static void main(String[] args) {
        try {
            System.load(args[0]);
            System.out.println("probe: loaded");
        } catch (UnsatisfiedLinkError e) {
            System.out.println("probe: UnsatisfiedLinkError " + e.getMessage());
        }
    }
}
