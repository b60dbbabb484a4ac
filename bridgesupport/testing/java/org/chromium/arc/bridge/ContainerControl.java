package org.chromium.arc.bridge;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;

/**
 * The Android container the tests run next to, steered through the control
 * socket of android_container_fixture. Waits there are bounded.
 */
public final class ContainerControl {
    private final BufferedReader mReplies;
    private final Writer mCommands;

    private ContainerControl(SocketChannel channel) {
        mReplies = new BufferedReader(new InputStreamReader(
                Channels.newInputStream(channel), StandardCharsets.UTF_8));
        mCommands = new OutputStreamWriter(
                Channels.newOutputStream(channel), StandardCharsets.UTF_8);
    }

    public static ContainerControl connect() throws IOException {
        String path = System.getenv("ANDROID_CONTAINER_CONTROL");
        if (path == null) {
            throw new IOException("not run by android_container_fixture");
        }
        return new ContainerControl(SocketChannel.open(UnixDomainSocketAddress.of(path)));
    }

    /** Kills arcbridge-hal. */
    public void killHal() throws IOException {
        expect("kill-hal", "ok");
    }

    /** Restarts arcbridge-hal and waits until it serves again. */
    public void startHal() throws IOException {
        expect("start-hal", "ok");
    }

    /** Whether the browser reported |event| |count| times within the bound. */
    public boolean hostSaw(String event, int count) throws IOException {
        return ask("host-wait " + count + " " + event).equals("ok");
    }

    /** Whether this process logged |text| on |count| lines within the bound. */
    public boolean logged(String text, int count) throws IOException {
        return ask("log-wait " + count + " " + text).equals("ok");
    }

    /** How many lines this process logged with |text|. */
    public int logCount(String text) throws IOException {
        return Integer.parseInt(ask("log-count " + text));
    }

    private synchronized String ask(String command) throws IOException {
        mCommands.write(command + "\n");
        mCommands.flush();
        String reply = mReplies.readLine();
        if (reply == null) throw new IOException("the fixture went away");
        return reply;
    }

    private void expect(String command, String reply) throws IOException {
        String got = ask(command);
        if (!got.equals(reply)) throw new IOException(command + ": " + got);
    }
}
