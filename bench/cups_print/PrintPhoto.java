/*
 * One image printed through NativePrinterJob on one page of the default
 * printer, its rows fed in chunks of 64 from one direct buffer. Prints one
 * line of "key=value" results: the page size, the image's placed size, the
 * time from startDoc until endDoc returns, and the process's peak resident
 * memory (VmHWM) before the print and after it.
 *
 *   PrintPhoto DOC photo   a photo-sized picture (6000 x 4000, 24 megapixels,
 *                          held in the Java heap, 72 MB) fitted to the printable
 *                          area
 *   PrintPhoto DOC page    a picture of exactly the printable area's size at the
 *                          printer's resolution (magnification 1), made row by
 *                          row as it is fed, never held
 *
 * The pictures are made here, seeded: smooth colour gradients with a little
 * noise, so that they compress about as a photograph does.
 *
 * With -Dwatch=QUEUE a thread watches the queue (lpstat, every few tens of
 * milliseconds) and the line adds, from startDoc on: when the job first
 * appears in the queue (appearsMs), when the printer starts on it (startsMs:
 * the queue printing it, or it done) and when it is done (doneMs), which the
 * program waits for.
 */
import calvorne.core.print.NativePrinterJob;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;

public final class PrintPhoto {
    private static final int WIDTH = 6000;
    private static final int HEIGHT = 4000;
    private static final int CHUNK = 64;
    private static final int NOISE = 1 << 20;

    public static void main(String[] args) throws Exception {
        String docName = args[0];
        boolean page = args.length > 1 && args[1].equals("page");
        int pageWidth = NativePrinterJob.getPageWidth();
        int pageHeight = NativePrinterJob.getPageHeight();
        check(pageWidth > 0 && pageHeight > 0, "the printer");
        int sourceWidth = page ? pageWidth : WIDTH;
        int sourceHeight = page ? pageHeight : HEIGHT;
        byte[] noise = new byte[NOISE];
        new Random(24).nextBytes(noise);
        byte[] photo = page ? null : new byte[WIDTH * HEIGHT * 3];
        if (photo != null) {
            for (int y = 0; y < HEIGHT; y++) {
                fill(photo, y * WIDTH * 3, y, WIDTH, HEIGHT, noise);
            }
        }
        double scale = Math.min((double) pageWidth / sourceWidth, (double) pageHeight / sourceHeight);
        int width = (int) Math.floor(sourceWidth * scale);
        int height = (int) Math.floor(sourceHeight * scale);
        ByteBuffer buffer = ByteBuffer.allocateDirect(CHUNK * sourceWidth * 3);
        byte[] chunk = new byte[CHUNK * sourceWidth * 3];
        long before = peakKilobytes();

        long start = System.nanoTime();
        Watch watch = System.getProperty("watch") == null ? null : new Watch(System.getProperty("watch"), start);
        check(NativePrinterJob.startDoc(docName), "startDoc");
        check(NativePrinterJob.startPage(), "startPage");
        check(NativePrinterJob.prepareDrawing(sourceWidth, sourceHeight, (pageWidth - width) / 2,
                (pageHeight - height) / 2, width, height) == 1, "prepareDrawing");
        int rowBytes = sourceWidth * 3;
        for (int row = 0; row < sourceHeight; row += CHUNK) {
            int rows = Math.min(CHUNK, sourceHeight - row);
            buffer.clear();
            if (photo != null) {
                buffer.put(photo, row * rowBytes, rows * rowBytes);
            } else {
                for (int r = 0; r < rows; r++) {
                    fill(chunk, r * rowBytes, row + r, sourceWidth, sourceHeight, noise);
                }
                buffer.put(chunk, 0, rows * rowBytes);
            }
            check(NativePrinterJob.drawBytes(buffer, sourceWidth, rows), "drawBytes");
        }
        check(NativePrinterJob.endPage(), "endPage");
        check(NativePrinterJob.endDoc(), "endDoc");
        long millis = (System.nanoTime() - start) / 1_000_000;
        String line = "page=" + pageWidth + "x" + pageHeight + " image=" + width + "x" + height + " ms=" + millis
                + " peakBeforeKB=" + before + " peakAfterKB=" + peakKilobytes();
        System.out.println(line + (watch == null ? "" : watch.await()));
    }

    /** The job of this print as the queue shows it, from startDoc on. */
    private static final class Watch extends Thread {
        private final String queue;
        private final long start;
        private final java.util.Set<String> before;
        private volatile long appears = -1;
        private volatile long starts = -1;
        private volatile long done = -1;

        Watch(String queue, long start) throws Exception {
            this.queue = queue;
            this.start = start;
            this.before = jobs("all");
            setDaemon(true);
            start();
        }

        private java.util.Set<String> jobs(String which) throws Exception {
            return new java.util.TreeSet<>(lpstat("-W", which, "-o", queue).lines().map(l -> l.split(" ")[0])
                    .filter(id -> id.startsWith(queue + "-")).toList());
        }

        private static String lpstat(String... args) throws Exception {
            java.util.List<String> command = new java.util.ArrayList<>(java.util.List.of("lpstat"));
            command.addAll(java.util.List.of(args));
            Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
            String out = new String(p.getInputStream().readAllBytes());
            p.waitFor();
            return out;
        }

        @Override
        public void run() {
            try {
                String job = null;
                while (done < 0) {
                    long now = (System.nanoTime() - start) / 1_000_000;
                    if (job == null) {
                        java.util.Set<String> made = jobs("all");
                        made.removeAll(before);
                        if (!made.isEmpty()) {
                            job = made.iterator().next();
                            appears = now;
                        }
                    }
                    if (job != null) {
                        if (starts < 0 && lpstat("-p", queue).contains("now printing " + job)) {
                            starts = now;
                        }
                        if (jobs("completed").contains(job)) {
                            starts = starts < 0 ? now : starts;
                            done = now;
                        }
                    }
                    Thread.sleep(5);
                }
            } catch (Exception e) {
                done = -2;
            }
        }

        String await() throws InterruptedException {
            join(120_000);
            return " appearsMs=" + appears + " startsMs=" + starts + " doneMs=" + done;
        }
    }

    /** Row y of a width x height picture, blue-green-red, into out from at. */
    private static void fill(byte[] out, int at, int y, int width, int height, byte[] noise) {
        for (int x = 0; x < width; x++) {
            int i = at + x * 3;
            int n = (noise[(y * 7919 + x * 31) & (NOISE - 1)] % 5);
            out[i] = (byte) clamp(255 * x / width + n);
            out[i + 1] = (byte) clamp(255 * y / height + n);
            out[i + 2] = (byte) clamp(128 + (int) (100 * Math.sin(x * 20.0 / width) * Math.cos(y * 20.0 / height)) + n);
        }
    }

    private static int clamp(int v) {
        return Math.max(0, Math.min(255, v));
    }

    private static long peakKilobytes() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        return -1;
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException(what + " failed");
        }
    }
}
