package org.chromium.arc.bridge;

import static org.junit.Assert.assertTrue;

import org.junit.Test;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** Loading libbridgesupport into JVMs whose classes are complete or not. */
public class ArcBridgeSupportLoadTest {
    /** Runs LoadProbe on a JVM with |classPath| and returns all it wrote. */
    private static String probe(List<String> classPath) throws Exception {
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator
                + "java";
        Process process = new ProcessBuilder(java, "-cp",
                String.join(File.pathSeparator, classPath), LoadProbe.class.getName(),
                System.getProperty("bridgesupport.library"))
                                  .redirectErrorStream(true)
                                  .start();
        process.getOutputStream().close();
        byte[] output = process.getInputStream().readAllBytes();
        assertTrue("the probe JVM did not finish",
                process.waitFor(MojoTestSupport.BOUND_MS, TimeUnit.MILLISECONDS));
        return new String(output, StandardCharsets.UTF_8);
    }

    private static void assertSays(String output, String... texts) {
        for (String text : texts) {
            assertTrue("no \"" + text + "\" in:\n" + output, output.contains(text));
        }
    }

    @Test
    public void loadingRegistersEverything() throws Exception {
        String output = probe(List.of(System.getProperty("bridgesupport.jars.tests"),
                System.getProperty("bridgesupport.jars.bridge"),
                System.getProperty("bridgesupport.jars.system")));
        assertSays(output, "probe: loaded",
                "ArcBridgeSupportJni: JNI_OnLoad completed, 7 methods registered"
                        + " + Mojo system JNI methods");
    }

    @Test
    public void loadingFailsWithoutTheNativesJavaExpects() throws Exception {
        // A CoreImpl that lacks one of its natives, ahead of the real one.
        String output = probe(List.of(System.getProperty("bridgesupport.jars.tests"),
                System.getProperty("bridgesupport.jars.broken"),
                System.getProperty("bridgesupport.jars.bridge"),
                System.getProperty("bridgesupport.jars.system")));
        assertSays(output, "probe: UnsatisfiedLinkError",
                "ArcBridgeSupportJni: RegisterNative CoreImpl failed",
                "RegisterNatives failed in ");
    }

    @Test
    public void loadingFailsWithoutTheBridgeClass() throws Exception {
        String output = probe(List.of(System.getProperty("bridgesupport.jars.tests"),
                System.getProperty("bridgesupport.jars.system")));
        assertSays(output, "probe: UnsatisfiedLinkError",
                "ArcBridgeSupportJni: ArcBridgeSupport class not found");
    }
}
