/*
 * Every native method of NativePrinterJob binds to the library under this JVM
 * (no UnsatisfiedLinkError) and gives the answer that the test printer implies.
 * The calls run in the order of a small print, so each one can succeed.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.List;
import java.util.TreeSet;
import java.util.concurrent.Callable;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

class BindingTest {
    private static final List<String> NATIVES = List.of(
            "pageSetupDialog", "printDialog", "getPageWidth", "getPageHeight", "getPageCrossFeedResolution",
            "getPageFeedResolution", "getPrinterName", "startDoc", "endDoc", "startPage", "endPage",
            "prepareDrawing", "drawBytes");

    private static final int[] range = new int[2];
    private static final ByteBuffer pixel = ByteBuffer.allocateDirect(3).put(new byte[] {0, 0, (byte) 255});

    private static DynamicTest call(String method, Object expected, Callable<Object> call) {
        return DynamicTest.dynamicTest(method + " -> " + expected,
                () -> assertEquals(expected, call.call(), method));
    }

    @Test
    void declaresExactlyTheThirteenStaticNatives() {
        TreeSet<String> natives = new TreeSet<>();
        for (Method m : NativePrinterJob.class.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers())) {
                assertEquals(true, Modifier.isStatic(m.getModifiers()), m + " is static");
                natives.add(m.getName());
            }
        }
        assertEquals(new TreeSet<>(NATIVES), natives);
    }

    @TestFactory
    Stream<DynamicTest> eachNativeBindsAndAnswers() {
        return Stream.of(
                call("pageSetupDialog", true, NativePrinterJob::pageSetupDialog),
                call("printDialog", true, () -> NativePrinterJob.printDialog(3, range)),
                DynamicTest.dynamicTest("printDialog range -> [1, 3]",
                        () -> assertArrayEquals(new int[] {1, 3}, range, Arrays.toString(range))),
                call("getPageWidth", 400, NativePrinterJob::getPageWidth),
                call("getPageHeight", 300, NativePrinterJob::getPageHeight),
                call("getPageCrossFeedResolution", 100, NativePrinterJob::getPageCrossFeedResolution),
                call("getPageFeedResolution", 100, NativePrinterJob::getPageFeedResolution),
                call("getPrinterName", "Test Printer", NativePrinterJob::getPrinterName),
                call("startDoc", true, () -> NativePrinterJob.startDoc("binding")),
                call("startPage", true, NativePrinterJob::startPage),
                call("prepareDrawing", 1, () -> NativePrinterJob.prepareDrawing(1, 1, 10, 10, 1, 1)),
                call("drawBytes", true, () -> NativePrinterJob.drawBytes(pixel, 1, 1)),
                call("endPage", true, NativePrinterJob::endPage),
                call("endDoc", true, NativePrinterJob::endDoc));
    }
}
