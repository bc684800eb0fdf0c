/*
 * Soak under a real JVM: pages of three images each through NativePrinterJob
 * and the real libtarnwick.so, with one reused direct buffer as a Java
 * program uses it. Prints the JVM's resident memory (VmRSS) at the start and
 * every 500 pages; the stand-in's report at unload gives the handles left.
 * Page files are deleted as they appear. Run by bench/jvm_soak.sh.
 */
import calvorne.core.print.NativePrinterJob;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;

public final class JvmSoak {
    private static final int CHECKPOINT_EVERY = 500;
    private static final int PAGES_PER_DOCUMENT = 10;

    private JvmSoak() {
    }

    /** An image and where it goes: width, height, left, top, destination width and height, rows per chunk. */
    private record Image(int width, int height, int left, int top, int dstWidth, int dstHeight, int chunk) {
    }

    private static final Image[] IMAGES = {
        new Image(60, 40, 20, 20, 180, 120, 16),
        new Image(300, 200, 220, 20, 700, 500, 64),
        new Image(1600, 400, -100, 560, 1500, 380, 100),
    };

    public static void main(String[] args) throws IOException {
        int pages = args.length > 0 ? Integer.parseInt(args[0]) : 2000;
        Path output = Path.of(args.length > 1 ? args[1] : "tarnwick-pages");
        if (NativePrinterJob.getPageWidth() <= 0) {
            throw new IllegalStateException("no printer");
        }
        ByteBuffer buffer = ByteBuffer.allocateDirect(1600 * 100 * 3);
        byte[][] rows = new byte[IMAGES.length][];
        for (int i = 0; i < IMAGES.length; i++) {
            rows[i] = pattern(IMAGES[i], i + 1);
        }
        boolean allTrue = true;
        checkpoint(0);
        for (int page = 0; page < pages;) {
            allTrue &= NativePrinterJob.startDoc("jvm soak");
            for (int p = 0; p < PAGES_PER_DOCUMENT && page < pages; p++, page++) {
                allTrue &= NativePrinterJob.startPage();
                for (int i = 0; i < IMAGES.length; i++) {
                    allTrue &= draw(IMAGES[i], rows[i], buffer);
                }
                allTrue &= NativePrinterJob.endPage();
                discardPages(output);
                if ((page + 1) % CHECKPOINT_EVERY == 0 || page + 1 == pages) {
                    checkpoint(page + 1);
                }
            }
            allTrue &= NativePrinterJob.endDoc();
        }
        System.out.println("soak: every call true: " + (allTrue ? "yes" : "NO"));
        if (!allTrue) {
            System.exit(1);
        }
    }

    private static byte[] pattern(Image image, int seed) {
        byte[] bytes = new byte[image.width() * image.height() * 3];
        for (int y = 0; y < image.height(); y++) {
            for (int x = 0; x < image.width(); x++) {
                int at = (y * image.width() + x) * 3;
                bytes[at] = (byte) (x * 7 + seed);
                bytes[at + 1] = (byte) (y * 5 + seed * 3);
                bytes[at + 2] = (byte) ((x ^ y) * 3 + seed * 11);
            }
        }
        return bytes;
    }

    private static boolean draw(Image image, byte[] bytes, ByteBuffer buffer) {
        boolean ok = NativePrinterJob.prepareDrawing(image.width(), image.height(), image.left(), image.top(),
                image.dstWidth(), image.dstHeight()) != 0;
        int rowBytes = image.width() * 3;
        for (int row = 0; row < image.height(); row += image.chunk()) {
            int rows = Math.min(image.chunk(), image.height() - row);
            buffer.clear();
            buffer.put(bytes, row * rowBytes, rows * rowBytes);
            ok &= NativePrinterJob.drawBytes(buffer, image.width(), rows);
        }
        return ok;
    }

    private static void discardPages(Path output) throws IOException {
        if (!Files.isDirectory(output)) {
            return;
        }
        try (DirectoryStream<Path> files = Files.newDirectoryStream(output, "*.png")) {
            for (Path file : files) {
                Files.deleteIfExists(file);
            }
        }
    }

    private static void checkpoint(int pages) throws IOException {
        // The Java heap's garbage is not the library's: collect it first.
        System.gc();
        String rss = "?";
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                rss = line.substring(6).trim();
            }
        }
        Runtime rt = Runtime.getRuntime();
        System.out.printf("soak: pages %5d  VmRSS %s  Java heap used %d KiB%n", pages, rss,
                (rt.totalMemory() - rt.freeMemory()) / 1024);
    }
}
