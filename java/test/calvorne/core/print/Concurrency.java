/*
 * Programs that call the library from two or three threads at once, as an
 * application does when a Cancel button ends a page while a worker prints, or
 * two workers print. Run in a fresh JVM each (ConcurrencyTest, through Child);
 * after every thread has finished they print one "key=value" line per result.
 *
 * Every image is W x H pixels, placed at its own size (no scaling, one band),
 * so that it reaches the page whole or not at all, and each of its rows is one
 * colour that names the thread, the page and the row (see rowRgb): a page read
 * back tells which rows reached it, from whom and in what order.
 */
package calvorne.core.print;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

public final class Concurrency {
    static final int W = 64;
    static final int H = 40;
    static final int TOP = 20;
    /** The left edge of the image of thread t. */
    static final int[] LEFT = {10, 110, 210};

    private Concurrency() {
    }

    /** The colour of row r of the image that thread t prints on page p; never white. */
    static int rowRgb(int t, int p, int r) {
        int blue = 0x80 | (p >> 8) << 4 | t;
        return r << 16 | (p & 0xFF) << 8 | blue;
    }

    /** The thread, page and row that a printed colour names, or null for another colour. */
    static int[] decode(int rgb) {
        int blue = rgb & 0xFF;
        if ((blue & 0x80) == 0 || (blue & 0x0F) > 2 || rgb >>> 16 >= H) {
            return null;
        }
        return new int[] {blue & 0x0F, ((blue >> 4) & 0x07) << 8 | (rgb >> 8) & 0xFF, rgb >>> 16};
    }

    public static void main(String[] args) throws Exception {
        String name = args.length >= 1 ? args[0] : "";
        switch (name) {
            case "endPage":
                againstFeeder(300, NativePrinterJob::endPage, true);
                break;
            case "startPage":
                againstFeeder(60, NativePrinterJob::startPage, false);
                break;
            case "prepareDrawing":
                againstFeeder(60, () -> NativePrinterJob.prepareDrawing(W, H, LEFT[1], TOP, W, H) == 1, false);
                break;
            case "endDoc":
                againstFeeder(60, NativePrinterJob::endDoc, false);
                break;
            case "printDialog":
                againstFeeder(60, () -> NativePrinterJob.printDialog(4, new int[2]), false);
                break;
            case "pageSetupDialog":
                againstFeeder(60, NativePrinterJob::pageSetupDialog, false);
                break;
            case "ownImages":
                sharedPages(3, 60, false);
                break;
            case "halves":
                sharedPages(2, 60, true);
                break;
            case "getterDuringDialogs":
                getterDuringDialogs(20000);
                break;
            default:
                System.err.println("usage: Concurrency endPage|startPage|prepareDrawing|endDoc|printDialog|"
                        + "pageSetupDialog|ownImages|halves|getterDuringDialogs");
                System.exit(2);
        }
    }

    interface Call {
        boolean call();
    }

    /** Results of one thread, printed after all threads have ended. */
    static final class Log {
        final String thread;
        final List<String> lines = new ArrayList<>();
        int endPagesTrue;

        Log(String thread) {
            this.thread = thread;
        }

        boolean endPage() {
            boolean ended = NativePrinterJob.endPage();
            if (ended) {
                endPagesTrue++;
            }
            return ended;
        }

        void print() {
            for (String line : lines) {
                System.out.println(thread + "." + line);
            }
            System.out.println(thread + ".endPage.true=" + endPagesTrue);
        }
    }

    /** One direct buffer of one row, filled anew for every drawBytes. */
    static final class RowFeeder {
        private final ByteBuffer row = ByteBuffer.allocateDirect(W * 3);

        boolean draw(int t, int p, int r) {
            int rgb = rowRgb(t, p, r);
            row.clear();
            for (int x = 0; x < W; x++) {
                row.put((byte) rgb).put((byte) (rgb >> 8)).put((byte) (rgb >> 16));
            }
            return NativePrinterJob.drawBytes(row, W, 1);
        }
    }

    /**
     * Thread 0 prints {@code pages} pages with one image each, one row per
     * drawBytes, and starts a new document whenever a page cannot be started
     * (another thread ended the document, or a dialog replaced the printer);
     * once its first page is out, thread 1 makes {@code intrusion} every
     * millisecond until thread 0 is done. Thread 0 then ends whatever page
     * thread 1 may have left open, as an application's cleanup does. Per page
     * of thread 0: "t0.page&lt;p&gt;=&lt;startPage&gt;,&lt;prepareDrawing&gt;,&lt;rows taken&gt;/&lt;rows&gt;,&lt;endPage&gt;".
     */
    private static void againstFeeder(int pages, Call intrusion, boolean intrusionEndsPages) throws Exception {
        begin();
        Log feeder = new Log("t0");
        Log intruder = new Log("t1");
        AtomicBoolean done = new AtomicBoolean();
        CountDownLatch firstPageOut = new CountDownLatch(1);
        Thread second = new Thread(() -> {
            int calls = 0;
            int trues = 0;
            awaitQuietly(firstPageOut);
            while (!done.get()) {
                if (intrusion.call()) {
                    trues++;
                }
                calls++;
                sleepOneMillisecond();
            }
            intruder.lines.add("calls=" + trues + "/" + calls);
            if (intrusionEndsPages) {
                intruder.endPagesTrue = trues;
            }
        });
        second.start();
        RowFeeder rows = new RowFeeder();
        int documents = 1;
        for (int p = 0; p < pages; p++) {
            boolean started = NativePrinterJob.startPage();
            if (!started && NativePrinterJob.startDoc("concurrency " + ++documents)) {
                started = NativePrinterJob.startPage();
            }
            int prepared = NativePrinterJob.prepareDrawing(W, H, LEFT[0], TOP, W, H);
            int taken = 0;
            for (int r = 0; r < H; r++) {
                if (rows.draw(0, p, r)) {
                    taken++;
                }
            }
            boolean ended = feeder.endPage();
            feeder.lines.add("page" + p + "=" + started + "," + prepared + "," + taken + "/" + H + "," + ended);
            firstPageOut.countDown();
        }
        done.set(true);
        second.join();
        feeder.lines.add("cleanup.endPage=" + feeder.endPage());
        feeder.lines.add("documents=" + documents);
        end(feeder, intruder);
    }

    /**
     * {@code threads} threads share each page: thread 0 starts it, then
     * either every thread places and feeds its own image ({@code halves}
     * false), or thread 0 places one image and the threads feed their share
     * of its rows ({@code halves} true); thread 0 ends the page once all have
     * fed. Per page and thread: "t&lt;t&gt;.page&lt;p&gt;=&lt;prepareDrawing&gt;,&lt;rows taken&gt;/&lt;rows&gt;".
     */
    private static void sharedPages(int threads, int pages, boolean halves) throws Exception {
        begin();
        Log[] logs = new Log[threads];
        CyclicBarrier pageOpen = new CyclicBarrier(threads);
        CyclicBarrier fed = new CyclicBarrier(threads);
        Thread[] workers = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int me = t;
            logs[t] = new Log("t" + t);
            workers[t] = new Thread(() -> {
                RowFeeder rows = new RowFeeder();
                try {
                    for (int p = 0; p < pages; p++) {
                        String started = "";
                        int prepared = -1;
                        if (me == 0) {
                            started = NativePrinterJob.startPage() + ",";
                            if (halves) {
                                prepared = NativePrinterJob.prepareDrawing(W, H, LEFT[0], TOP, W, H);
                            }
                        }
                        pageOpen.await();
                        if (!halves) {
                            prepared = NativePrinterJob.prepareDrawing(W, H, LEFT[me], TOP, W, H);
                        }
                        int first = halves ? me * H / threads : 0;
                        int last = halves ? (me + 1) * H / threads : H;
                        int taken = 0;
                        for (int r = first; r < last; r++) {
                            if (rows.draw(me, p, r)) {
                                taken++;
                            }
                        }
                        fed.await();
                        String ended = me == 0 ? "," + logs[0].endPage() : "";
                        logs[me].lines.add("page" + p + "=" + started + prepared + "," + taken + "/" + (last - first)
                                + ended);
                    }
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            });
        }
        for (Thread worker : workers) {
            worker.start();
        }
        for (Thread worker : workers) {
            worker.join();
        }
        end(logs);
    }

    /** Thread 0 runs both dialogs in turn while thread 1 reads the page width {@code reads} times. */
    private static void getterDuringDialogs(int reads) throws Exception {
        Log runner = new Log("t0");
        Log reader = new Log("t1");
        AtomicInteger done = new AtomicInteger();
        CountDownLatch go = new CountDownLatch(1);
        Thread second = new Thread(() -> {
            TreeSet<Integer> widths = new TreeSet<>();
            awaitQuietly(go);
            for (int i = 0; i < reads; i++) {
                widths.add(NativePrinterJob.getPageWidth());
                done.incrementAndGet();
            }
            reader.lines.add("widths=" + widths);
        });
        second.start();
        go.countDown();
        int dialogs = 0;
        int confirmed = 0;
        while (done.get() < reads) {
            if (dialogs++ % 2 == 0 ? NativePrinterJob.pageSetupDialog() : NativePrinterJob.printDialog(3, new int[2])) {
                confirmed++;
            }
        }
        second.join();
        runner.lines.add("dialogs=" + confirmed + "/" + dialogs);
        end(runner, reader);
    }

    private static void begin() {
        System.out.println("width=" + NativePrinterJob.getPageWidth());
        System.out.println("startDoc=" + NativePrinterJob.startDoc("concurrency"));
    }

    private static void end(Log... logs) {
        System.out.println("endDoc=" + NativePrinterJob.endDoc());
        for (Log log : logs) {
            log.print();
        }
        System.out.println("done=ok");
        System.out.flush();
    }

    private static void awaitQuietly(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void sleepOneMillisecond() {
        try {
            Thread.sleep(1);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
