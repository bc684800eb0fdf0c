/*
 * A program that ends while a daemon thread is inside drawBytes: the thread
 * feeds a large image (ten rows of 500,001 pixels enlarged onto a page of
 * 12,000 rows, a few seconds in one call) again and again, and the main
 * thread, once the thread is inside drawBytes, either calls System.exit(0)
 * ("exit") or returns from main ("return"), which ends the VM with the daemon
 * thread still running. The VM lets a thread in a native method run on for
 * up to a few hundred milliseconds before it goes on to end the process, so
 * the call must outlast that. Run in a fresh JVM by ExitWhileDrawingTest.
 */
package calvorne.core.print;

import java.nio.ByteBuffer;
import java.util.concurrent.CountDownLatch;

public final class ExitWhileDrawing {
    static final String PRINTER = "Exit Printer,exit-driver,LPT1:,100,100,400,12000";
    static final int SOURCE_WIDTH = 500_001;
    static final int SOURCE_HEIGHT = 10;
    static final int WIDTH = 1_000_000;
    static final int HEIGHT = 12_000;

    private ExitWhileDrawing() {
    }

    private static boolean insideDrawBytes(Thread thread) {
        StackTraceElement[] stack = thread.getStackTrace();
        return stack.length > 0 && stack[0].isNativeMethod() && stack[0].getMethodName().equals("drawBytes");
    }

    public static void main(String[] args) throws Exception {
        System.out.println("width=" + NativePrinterJob.getPageWidth());
        System.out.println("startDoc=" + NativePrinterJob.startDoc("exit while drawing"));
        System.out.println("startPage=" + NativePrinterJob.startPage());
        ByteBuffer rows = ByteBuffer.allocateDirect(SOURCE_WIDTH * SOURCE_HEIGHT * 3);
        for (int i = 0; i < rows.capacity(); i += 997) {
            rows.put(i, (byte) i);
        }
        CountDownLatch feeding = new CountDownLatch(1);
        Thread feeder = new Thread(() -> {
            while (true) {
                NativePrinterJob.prepareDrawing(SOURCE_WIDTH, SOURCE_HEIGHT, 0, 0, WIDTH, HEIGHT);
                feeding.countDown();
                NativePrinterJob.drawBytes(rows, SOURCE_WIDTH, SOURCE_HEIGHT);
            }
        });
        feeder.setDaemon(true);
        feeder.start();
        feeding.await();
        // The thread's top frame is the native method once it is inside it.
        while (!insideDrawBytes(feeder)) {
            Thread.onSpinWait();
        }
        System.out.println("ending=" + args[0]);
        System.out.flush();
        if (args[0].equals("exit")) {
            System.exit(0);
        }
    }
}
