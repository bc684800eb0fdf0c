/*
 * A whole print under this JVM: the print dialog, the page metrics, one
 * document of two pages with several images fed in chunks of several sizes,
 * and every pixel of both printed pages read back and compared.
 *
 * Needs the test printer that ctest configures (400 x 300 pixels at 100 dpi).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;

class WholePrintTest {
    @Test
    void printsTwoPagesExactly() throws Exception {
        int[] range = {-7, -7};
        assertTrue(NativePrinterJob.printDialog(2, range), "printDialog, confirmed unchanged");
        assertArrayEquals(new int[] {1, 2}, range, "the page range offered and confirmed");
        assertEquals("Test Printer", NativePrinterJob.getPrinterName());
        assertEquals(PrintPlan.PAGE_WIDTH, NativePrinterJob.getPageWidth(), "page width");
        assertEquals(PrintPlan.PAGE_HEIGHT, NativePrinterJob.getPageHeight(), "page height");
        assertEquals(100, NativePrinterJob.getPageCrossFeedResolution(), "dpi across the feed");
        assertEquals(100, NativePrinterJob.getPageFeedResolution(), "dpi along the feed");

        Path dir = PrintImage.standInOutputDir();
        Map<Path, Long> before = PrintImage.listPages(dir);
        PrintPlan.print();
        List<Path> pages = PrintImage.newPages(dir, before);

        List<List<PrintPlan.Image>> plan = PrintPlan.pages();
        assertEquals(plan.size(), pages.size(), "page files written into " + dir + ": " + pages);
        for (int i = 0; i < pages.size(); i++) {
            System.out.println("checking " + pages.get(i));
            PageCheck.assertPrinted(pages.get(i), plan.get(i), PrintPlan.DOC_NAME, 100, 100);
        }
    }
}
