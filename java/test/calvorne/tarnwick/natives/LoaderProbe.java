/*
 * A JVM that uses the loader, started by LoaderTest:
 *   load        TarnwickNatives.load(), after the file named by -Dprobe.go appears when that
 *               is set (it first creates the file named by -Dprobe.ready), so that several
 *               JVMs unpack at the same moment;
 *   find OS ARCH  the loader's search for another platform.
 * Prints "loaded=<path>", or "error=" and the UnsatisfiedLinkError's message (exit 3).
 */
package calvorne.tarnwick.natives;

import java.nio.file.Files;
import java.nio.file.Path;

public final class LoaderProbe {
    private LoaderProbe() {
    }

    public static void main(String[] args) throws Exception {
        String ready = System.getProperty("probe.ready");
        String go = System.getProperty("probe.go");
        if (ready != null) {
            Files.createFile(Path.of(ready));
        }
        if (go != null) {
            long deadline = System.nanoTime() + 30_000_000_000L;
            while (!Files.exists(Path.of(go)) && System.nanoTime() < deadline) {
                Thread.onSpinWait();
            }
        }
        try {
            String path = args[0].equals("find") ? TarnwickNatives.find(args[1], args[2]) : TarnwickNatives.load();
            System.out.println("loaded=" + path);
        } catch (UnsatisfiedLinkError e) {
            System.out.println("error=" + e.getMessage());
            System.exit(3);
        }
    }
}
