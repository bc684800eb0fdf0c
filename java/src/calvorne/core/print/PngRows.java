/*
 * The rows of a PNG file, top to bottom, each decoded once.
 *
 * ImageIO's PNG reader decodes every source region from the first row of the
 * image, so reading a tall PNG band by band costs time that grows with the
 * square of its height. This reader keeps its place in the compressed data
 * instead and hands out one band after the other. It takes the kinds of PNG
 * whose pixels ImageIO gives as plain 8-bit RGB or RGBA (colour types 2 and 6,
 * 8 bits a sample, not interlaced, no tRNS colour key); PrintImage leaves every
 * other kind to ImageIO.
 */
package calvorne.core.print;

import java.awt.image.BufferedImage;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.zip.InflaterInputStream;

final class PngRows implements AutoCloseable {
    private static final byte[] SIGNATURE = {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    final int width;
    final int height;
    private final int channels;
    private final DataInputStream file;
    private final InputStream pixels;
    private byte[] previous;
    private byte[] current;
    private int nextRow;

    private PngRows(DataInputStream file, int width, int height, int channels, int firstIdatLength) {
        this.file = file;
        this.width = width;
        this.height = height;
        this.channels = channels;
        this.pixels = new InflaterInputStream(new IdatStream(file, firstIdatLength), new java.util.zip.Inflater(), 65536);
        this.previous = new byte[width * channels];
        this.current = new byte[width * channels];
    }

    /**
     * The rows of {@code file} when it is a PNG of a kind that this reader takes, positioned at
     * the first row; null for any other file (left to ImageIO, which also gives the reasons).
     */
    static PngRows open(Path file) throws IOException {
        DataInputStream in = new DataInputStream(new java.io.BufferedInputStream(Files.newInputStream(file), 65536));
        try {
            byte[] signature = new byte[8];
            in.readFully(signature);
            if (!java.util.Arrays.equals(signature, SIGNATURE) || in.readInt() != 13 || !type(in).equals("IHDR")) {
                in.close();
                return null;
            }
            int width = in.readInt();
            int height = in.readInt();
            int depth = in.readUnsignedByte();
            int colourType = in.readUnsignedByte();
            int compression = in.readUnsignedByte();
            int filter = in.readUnsignedByte();
            int interlace = in.readUnsignedByte();
            in.readInt(); // CRC
            int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 0;
            if (depth != 8 || channels == 0 || compression != 0 || filter != 0 || interlace != 0 || width < 1
                    || height < 1 || width > Integer.MAX_VALUE / 4 - 1) {
                in.close();
                return null;
            }
            while (true) {
                int length = in.readInt();
                String type = type(in);
                if (type.equals("IDAT")) {
                    return new PngRows(in, width, height, channels, length);
                }
                if (type.equals("tRNS") || type.equals("IEND") || length < 0) {
                    in.close();
                    return null; // a colour key makes pixels transparent: ImageIO's business
                }
                in.skipNBytes(length + 4L);
            }
        } catch (EOFException e) {
            in.close();
            return null;
        } catch (IOException | RuntimeException e) {
            in.close();
            throw e;
        }
    }

    private static String type(DataInputStream in) throws IOException {
        byte[] type = new byte[4];
        in.readFully(type);
        return new String(type, StandardCharsets.ISO_8859_1);
    }

    /** The next {@code rows} rows as a TYPE_INT_ARGB image. */
    BufferedImage next(int rows) throws IOException {
        if (rows < 1 || nextRow + rows > height) {
            throw new IllegalArgumentException("rows " + nextRow + " + " + rows + " of " + height);
        }
        BufferedImage band = new BufferedImage(width, rows, BufferedImage.TYPE_INT_ARGB);
        int[] argb = new int[width];
        for (int y = 0; y < rows; y++) {
            readRow();
            for (int x = 0, i = 0; x < width; x++, i += channels) {
                int alpha = channels == 4 ? current[i + 3] & 0xFF : 0xFF;
                argb[x] = alpha << 24 | (current[i] & 0xFF) << 16 | (current[i + 1] & 0xFF) << 8 | (current[i + 2] & 0xFF);
            }
            band.setRGB(0, y, width, 1, argb, 0, width);
        }
        return band;
    }

    /** Inflates the next row into {@code current} and undoes its filter against {@code previous}. */
    private void readRow() throws IOException {
        byte[] swap = previous;
        previous = current;
        current = swap;
        int filter = pixels.read();
        if (filter < 0) {
            throw new EOFException("PNG image data end at row " + nextRow + " of " + height);
        }
        for (int done = 0; done < current.length; ) {
            int n = pixels.read(current, done, current.length - done);
            if (n < 0) {
                throw new EOFException("PNG image data end in row " + nextRow + " of " + height);
            }
            done += n;
        }
        int bpp = channels;
        switch (filter) {
            case 0:
                break;
            case 1: // sub: the byte to the left
                for (int i = bpp; i < current.length; i++) {
                    current[i] += current[i - bpp];
                }
                break;
            case 2: // up: the byte above
                for (int i = 0; i < current.length; i++) {
                    current[i] += previous[i];
                }
                break;
            case 3: // average of left and above
                for (int i = 0; i < current.length; i++) {
                    int left = i >= bpp ? current[i - bpp] & 0xFF : 0;
                    current[i] += (left + (previous[i] & 0xFF)) >>> 1;
                }
                break;
            case 4: // Paeth: whichever of left, above and upper left is nearest their gradient
                for (int i = 0; i < current.length; i++) {
                    int a = i >= bpp ? current[i - bpp] & 0xFF : 0;
                    int b = previous[i] & 0xFF;
                    int c = i >= bpp ? previous[i - bpp] & 0xFF : 0;
                    int p = a + b - c;
                    int pa = Math.abs(p - a);
                    int pb = Math.abs(p - b);
                    int pc = Math.abs(p - c);
                    current[i] += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                }
                break;
            default:
                throw new IOException("PNG image data: unknown filter " + filter + " in row " + nextRow);
        }
        nextRow++;
    }

    @Override
    public void close() throws IOException {
        file.close();
    }

    /** The data of consecutive IDAT chunks as one stream; their CRCs are not checked, as ImageIO does not. */
    private static final class IdatStream extends InputStream {
        private final DataInputStream in;
        private int left;
        private boolean ended;

        IdatStream(DataInputStream in, int firstLength) {
            this.in = in;
            this.left = firstLength;
        }

        private boolean more() throws IOException {
            while (left == 0 && !ended) {
                in.readInt(); // CRC of the chunk that ended
                int length = in.readInt();
                if (type(in).equals("IDAT")) {
                    left = length;
                } else {
                    ended = true;
                }
            }
            return !ended;
        }

        @Override
        public int read() throws IOException {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
        }

        @Override
        public int read(byte[] buffer, int offset, int length) throws IOException {
            if (!more()) {
                return -1;
            }
            int n = in.read(buffer, offset, Math.min(length, left));
            if (n < 0) {
                throw new EOFException("PNG image data: the file ends inside an IDAT chunk");
            }
            left -= n;
            return n;
        }
    }
}
