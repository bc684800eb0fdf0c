/*
 * Reads a printed page back from its PNG file and compares it with the page
 * that PrintPlan says must have printed: pixel by pixel, and its resolution and
 * title. A failure names the first differing pixels and the image they belong
 * to, which usually tells the fault (a channel swap, a shifted band, a lost row).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.stream.ImageInputStream;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;

final class PageCheck {
    private static final int SHOWN_MISMATCHES = 8;

    private PageCheck() {
    }

    /** A PNG page as read back: its pixels, and what its metadata says. */
    static final class Page {
        BufferedImage image;
        int pixelsPerMetreX;
        int pixelsPerMetreY;
        final List<String> texts = new ArrayList<>(); // "keyword=value" of every text chunk
    }

    static Page read(Path file) throws IOException {
        Page page = new Page();
        try (ImageInputStream in = ImageIO.createImageInputStream(file.toFile())) {
            ImageReader reader = ImageIO.getImageReadersByFormatName("png").next();
            reader.setInput(in);
            page.image = reader.read(0);
            IIOMetadata metadata = reader.getImageMetadata(0);
            Node root = metadata.getAsTree("javax_imageio_png_1.0");
            for (Node n = root.getFirstChild(); n != null; n = n.getNextSibling()) {
                switch (n.getNodeName()) {
                    case "pHYs":
                        page.pixelsPerMetreX = Integer.parseInt(attr(n, "pixelsPerUnitXAxis"));
                        page.pixelsPerMetreY = Integer.parseInt(attr(n, "pixelsPerUnitYAxis"));
                        break;
                    case "tEXt":
                    case "zTXt":
                    case "iTXt":
                        for (Node e = n.getFirstChild(); e != null; e = e.getNextSibling()) {
                            String value = attr(e, "value") != null ? attr(e, "value") : attr(e, "text");
                            page.texts.add(attr(e, "keyword") + "=" + value);
                        }
                        break;
                    default:
                        break;
                }
            }
            reader.dispose();
        }
        return page;
    }

    /** Asserts that the file holds exactly the expected page of the plan. */
    static void assertPrinted(Path file, List<PrintPlan.Image> images, String docName, int dpiX, int dpiY)
            throws IOException {
        Page page = read(file);
        BufferedImage image = page.image;
        assertEquals(PrintPlan.PAGE_WIDTH + "x" + PrintPlan.PAGE_HEIGHT, image.getWidth() + "x" + image.getHeight(),
                file + ": page size");
        assertEquals(dpiX / 0.0254, page.pixelsPerMetreX, 1.0, file + ": resolution across (pixels per metre)");
        assertEquals(dpiY / 0.0254, page.pixelsPerMetreY, 1.0, file + ": resolution along (pixels per metre)");
        assertTrue(page.texts.contains("Title=" + docName), file + ": title " + docName + " among " + page.texts);

        int[] expected = PrintPlan.expectedPage(images);
        int mismatches = 0;
        StringBuilder shown = new StringBuilder();
        for (int y = 0; y < PrintPlan.PAGE_HEIGHT; y++) {
            for (int x = 0; x < PrintPlan.PAGE_WIDTH; x++) {
                int want = expected[y * PrintPlan.PAGE_WIDTH + x];
                int got = image.getRGB(x, y) & 0xFFFFFF;
                if (got != want) {
                    if (mismatches++ < SHOWN_MISMATCHES) {
                        shown.append(String.format("%n  (%d,%d) %s: expected #%06x, got #%06x",
                                x, y, PrintPlan.ownerOf(images, x, y), want, got));
                    }
                }
            }
        }
        if (mismatches > 0) {
            fail(file + ": " + mismatches + " pixel(s) differ from the expected page" + shown);
        }
    }

    private static String attr(Node node, String name) {
        NamedNodeMap attributes = node.getAttributes();
        Node a = attributes == null ? null : attributes.getNamedItem(name);
        return a == null ? null : a.getNodeValue();
    }
}
