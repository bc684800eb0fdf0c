/*
 * The natives jar's loader, in fresh JVMs that have the jar on their class path and nothing
 * on java.library.path: it unpacks and loads the Linux library and the application prints
 * through it; it picks the resource that the os.name/os.arch of each kind of JVM asks for, and
 * a JVM on 64-bit ARM Linux unpacks and loads the jar's linux-aarch64 library; it
 * replaces a damaged or unsafe cached copy instead of loading it and refuses a cache that
 * another user could change; a cache it cannot use (no home, a link, no permission, no space)
 * is refused with its reason before anything is written, and nothing is written elsewhere;
 * several JVMs unpacking at once all load one whole file; and when nothing fits, the error
 * names the platform, the resource and every path tried.
 */
package calvorne.tarnwick.natives;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class LoaderTest {
    private static final String NATIVES_JAR = System.getProperty("tarnwick.test.nativesJar");
    private static final String APP_JAR = System.getProperty("tarnwick.test.appJar");
    private static final String PROBE_JAR = System.getProperty("tarnwick.test.probeJar");
    private static final String VERSION = System.getProperty("tarnwick.test.version");
    private static final String PRINTER = "Test Printer,test-driver,LPT1:,100,100,400,300";
    private static final String LINUX = "natives/linux-x86-64/libtarnwick.so";

    @TempDir
    Path tmp;

    /** What a child JVM printed. */
    static final class Run {
        int exit;
        String stdout;
        String stderr;

        String loaded() {
            assertEquals(0, exit, toString());
            assertTrue(stdout.startsWith("loaded="), toString());
            return stdout.substring("loaded=".length()).trim();
        }

        String error() {
            assertEquals(3, exit, toString());
            assertTrue(stdout.startsWith("error="), toString());
            return stdout;
        }

        @Override
        public String toString() {
            return "exit " + exit + "\n--- stdout\n" + stdout + "--- stderr\n" + stderr;
        }
    }

    private Path cache() {
        return tmp.resolve("cache");
    }

    private Path cachedCopy() {
        return cache().resolve(VERSION).resolve("linux-x86-64").resolve("libtarnwick.so");
    }

    /** Starts a JVM with the natives jar (and more) on its class path and an empty java.library.path. */
    private Process start(String classPath, List<String> options, String mainClass, String... args) throws IOException {
        return start(List.of(), Map.of(), tmp, classPath, options, mainClass, args);
    }

    /**
     * The same, run through {@code prefix} (a command that runs the rest of its arguments),
     * in {@code workDir}, with {@code env} added to the environment (an empty value removes
     * the variable).
     */
    private Process start(List<String> prefix, Map<String, String> env, Path workDir, String classPath,
                          List<String> options, String mainClass, String... args) throws IOException {
        Path empty = Files.createDirectories(tmp.resolve("empty-library-path"));
        List<String> command = new ArrayList<>(prefix);
        command.addAll(List.of(Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + empty, "-Dtarnwick.cache=" + cache(), "-Djava.awt.headless=true"));
        command.addAll(options);
        command.addAll(List.of("-cp", classPath, mainClass));
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).directory(workDir.toFile());
        builder.environment().put("TARNWICK_STANDIN_PRINTERS", PRINTER);
        builder.environment().put("TARNWICK_STANDIN_OUTPUT", tmp.resolve("pages").toString());
        env.forEach((name, value) -> {
            if (value.isEmpty()) {
                builder.environment().remove(name);
            } else {
                builder.environment().put(name, value);
            }
        });
        return builder.start();
    }

    private static Run finish(Process process) throws Exception {
        // The outputs are small: read them after the exit.
        if (!process.waitFor(60, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError("child JVM still running after 60 s");
        }
        Run run = new Run();
        run.exit = process.exitValue();
        run.stdout = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        run.stderr = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        return run;
    }

    private Run probe(List<String> options, String... args) throws Exception {
        return finish(start(NATIVES_JAR + File.pathSeparator + PROBE_JAR, options, LoaderProbe.class.getName(), args));
    }

    private static byte[] jarEntry(String name) throws IOException {
        try (ZipFile jar = new ZipFile(NATIVES_JAR); InputStream in = jar.getInputStream(jar.getEntry(name))) {
            return in.readAllBytes();
        }
    }

    private static String permissions(Path path) throws IOException {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(path));
    }

    @Test
    void aJvmWithTheJarLoadsTheLinuxNativeAndPrintsThroughIt() throws Exception {
        // The application: NativePrinterJob and the PrintImage program, with the natives jar.
        Run run = finish(start(NATIVES_JAR + File.pathSeparator + APP_JAR, List.of(), "calvorne.core.print.PrintImage"));
        assertEquals(0, run.exit, run.toString());
        assertTrue(run.stdout.startsWith("Printed 1 page(s) on Test Printer:"), run.toString());
        try (Stream<Path> pages = Files.list(tmp.resolve("pages"))) {
            assertEquals(1, pages.count(), "page files");
        }
        assertArrayEquals(jarEntry(LINUX), Files.readAllBytes(cachedCopy()), "the unpacked copy is the jar's");
        assertSealed();
        for (Path folder = cachedCopy().getParent().getParent(); folder.startsWith(cache()); folder = folder.getParent()) {
            assertEquals("rwx------", permissions(folder), folder.toString());
        }
    }

    /** The unpacked copy and its folder are read-only for everyone, and hold nothing else. */
    private void assertSealed() throws IOException {
        assertEquals("r-x------", permissions(cachedCopy()), "the copy");
        assertEquals("r-x------", permissions(cachedCopy().getParent()), "its folder");
        assertEquals(List.of("libtarnwick.so"), list(cachedCopy().getParent()), "no temporary file left");
    }

    @TestFactory
    Stream<DynamicTest> theResourceForWhatEachJvmReports() {
        String[][] cases = { // os.name, os.arch, resource
            {"Windows 10", "amd64", "natives/windows-x86-64/tarnwick.dll"},
            {"Windows 11", "amd64", "natives/windows-x86-64/tarnwick.dll"},
            {"Windows Server 2022", "amd64", "natives/windows-x86-64/tarnwick.dll"},
            {"Windows 10", "x86", "natives/windows-x86/tarnwick.dll"},
            {"Windows 7", "x86", "natives/windows-x86/tarnwick.dll"},
            {"Windows 11", "aarch64", "natives/windows-aarch64/tarnwick.dll"},
            {"Linux", "amd64", LINUX},
            {"Linux", "x86_64", LINUX},
            {"Linux", "i386", "natives/linux-x86/libtarnwick.so"},
            {"Linux", "aarch64", "natives/linux-aarch64/libtarnwick.so"},
            {"Mac OS X", "aarch64", "natives/macos-aarch64/libtarnwick.dylib"},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest(c[0] + " / " + c[1] + " -> " + c[2],
                () -> assertEquals(c[2], TarnwickNatives.resourceFor(c[0], c[1]))));
    }

    /**
     * The natives jar with a Linux aarch64 library beside the x86-64 one, as the release's jar
     * carries it. Its bytes are the x86-64 library's, so that this JVM can load what the loader
     * picked; the folder it is unpacked into tells which resource that was.
     */
    private Path jarWithAarch64() throws IOException {
        Path jar = tmp.resolve("natives-with-aarch64.jar");
        byte[] library = jarEntry(LINUX);
        String sha256;
        try {
            sha256 = java.util.HexFormat.of().formatHex(
                    java.security.MessageDigest.getInstance("SHA-256").digest(library));
        } catch (java.security.NoSuchAlgorithmException e) {
            throw new AssertionError(e);
        }
        try (ZipFile in = new ZipFile(NATIVES_JAR);
             java.util.zip.ZipOutputStream out = new java.util.zip.ZipOutputStream(Files.newOutputStream(jar))) {
            for (java.util.zip.ZipEntry entry : java.util.Collections.list(in.entries())) {
                byte[] content;
                try (InputStream stream = in.getInputStream(entry)) {
                    content = stream.readAllBytes();
                }
                if (entry.getName().equals("natives/tarnwick.properties")) {
                    content = (new String(content, StandardCharsets.ISO_8859_1)
                            .replace("platforms=linux-x86-64", "platforms=linux-x86-64 linux-aarch64")
                            + "linux-aarch64.sha256=" + sha256 + "\n").getBytes(StandardCharsets.ISO_8859_1);
                }
                out.putNextEntry(new java.util.zip.ZipEntry(entry.getName()));
                out.write(content);
                out.closeEntry();
            }
            out.putNextEntry(new java.util.zip.ZipEntry("natives/linux-aarch64/libtarnwick.so"));
            out.write(library);
            out.closeEntry();
        }
        return jar;
    }

    @TestFactory
    Stream<DynamicTest> aJvmOnArmLinuxUnpacksTheAarch64Library() throws Exception {
        Path jar = jarWithAarch64();
        // What JVMs on 64-bit ARM Linux report as os.arch.
        return Stream.of("aarch64", "arm64").map(arch -> DynamicTest.dynamicTest("os.arch " + arch, () -> {
            deleteTree(cache());
            Run run = finish(start(jar + File.pathSeparator + PROBE_JAR, List.of(), LoaderProbe.class.getName(),
                    "find", "Linux", arch));
            Path copy = cache().resolve(VERSION).resolve("linux-aarch64").resolve("libtarnwick.so");
            assertEquals(copy.toString(), run.loaded());
            assertFalse(Files.exists(cachedCopy()), "the x86-64 library is not unpacked");
        }));
    }

    /** A state of the cache before a JVM loads. */
    interface Preparation {
        void apply(Path copy) throws Exception;
    }

    @TestFactory
    Stream<DynamicTest> aCachedCopyIsLoadedOnlyWhenItIsWholeAndPrivate() throws Exception {
        byte[] good = jarEntry(LINUX);
        Map<String, Preparation> replaced = new java.util.LinkedHashMap<>();
        replaced.put("nothing cached", copy -> { });
        replaced.put("other bytes", copy -> write(copy, "not a library".getBytes(StandardCharsets.US_ASCII)));
        replaced.put("a half-written copy", copy -> write(copy, java.util.Arrays.copyOf(good, good.length / 2)));
        replaced.put("one byte changed", copy -> {
            byte[] bytes = good.clone();
            bytes[bytes.length - 1] ^= 1;
            write(copy, bytes);
        });
        replaced.put("a whole copy that others may write", copy -> {
            write(copy, good);
            Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("rwxrw-rw-"));
        });
        replaced.put("one byte changed, the copy and its folder read-only", copy -> {
            byte[] bytes = good.clone();
            bytes[0] ^= 1;
            write(copy, bytes);
            Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("r-x------"));
            Files.setPosixFilePermissions(copy.getParent(), PosixFilePermissions.fromString("r-x------"));
        });
        replaced.put("a link to a whole copy elsewhere", copy -> {
            Path elsewhere = tmp.resolve("elsewhere.so");
            Files.write(elsewhere, good);
            Files.createDirectories(copy.getParent());
            Files.createSymbolicLink(copy, elsewhere);
        });
        Stream<DynamicTest> replacedCases = replaced.entrySet().stream().map(c -> DynamicTest.dynamicTest(
                c.getKey() + ": unpacked again, then loaded", () -> {
                    c.getValue().apply(cachedCopy());
                    assertEquals(cachedCopy().toString(), probe(List.of(), "load").loaded());
                    assertFalse(Files.isSymbolicLink(cachedCopy()), "a file of its own");
                    assertArrayEquals(good, Files.readAllBytes(cachedCopy()));
                    assertSealed();
                }));

        // A whole copy of an older loader, writable by its owner, is made read-only in place.
        Stream<DynamicTest> kept = Stream.of("rwx------", "r-x------").map(mode -> DynamicTest.dynamicTest(
                "the whole copy, " + mode + ": loaded as it is", () -> {
                    write(cachedCopy(), good);
                    Files.setPosixFilePermissions(cachedCopy(), PosixFilePermissions.fromString(mode));
                    Object before = Files.readAttributes(cachedCopy(), "unix:ino").get("ino");
                    assertEquals(cachedCopy().toString(), probe(List.of(), "load").loaded());
                    assertEquals(before, Files.readAttributes(cachedCopy(), "unix:ino").get("ino"), "the same file");
                    assertSealed();
                }));

        Stream<DynamicTest> refused = Stream.of(
                DynamicTest.dynamicTest("a version folder that others may write: refused", () -> {
                    write(cachedCopy(), good);
                    Path version = cache().resolve(VERSION);
                    Files.setPosixFilePermissions(version, PosixFilePermissions.fromString("rwxrwxrwx"));
                    String error = probe(List.of(), "load").error();
                    assertTrue(error.contains("refused: the folder " + version + " may be written by others"), error);
                }),
                DynamicTest.dynamicTest("a cache folder of another user: refused", () -> {
                    Assumptions.assumeTrue(System.getProperty("user.name").equals("root"), "needs root to give it away");
                    Files.createDirectories(cache());
                    Files.setOwner(cache(), cache().getFileSystem().getUserPrincipalLookupService()
                            .lookupPrincipalByName("nobody"));
                    String error = probe(List.of(), "load").error();
                    assertTrue(error.contains("refused: the folder " + cache() + " belongs to nobody"), error);
                    assertFalse(Files.exists(cachedCopy()), "nothing written into it");
                }));
        return Stream.of(replacedCases, kept, refused).flatMap(s -> s).map(test -> DynamicTest.dynamicTest(
                test.getDisplayName(), () -> {
                    deleteTree(cache());
                    test.getExecutable().execute();
                }));
    }

    private static void write(Path file, byte[] bytes) throws IOException {
        Files.createDirectories(file.getParent(), PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        Files.write(file, bytes);
        Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rwx------"));
    }

    private static void deleteTree(Path root) throws IOException {
        if (!Files.exists(root, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        List<Path> paths;
        try (Stream<Path> walked = Files.walk(root)) {
            paths = walked.sorted(java.util.Comparator.reverseOrder()).collect(Collectors.toList());
        }
        for (Path p : paths) {
            // The library's folder is read-only: it is opened to be emptied.
            if (Files.isDirectory(p, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
                Files.setPosixFilePermissions(p, PosixFilePermissions.fromString("rwx------"));
            }
        }
        for (Path p : paths) {
            Files.delete(p);
        }
    }

    /** A run of the loader whose cache is not usable, and what must hold afterwards. */
    static final class Refusal {
        final String name;
        final List<String> options = new ArrayList<>();
        final Map<String, String> env = new java.util.HashMap<>(Map.of("XDG_CACHE_HOME", "", "HOME", ""));
        final List<String> prefix = new ArrayList<>();
        boolean needsRoot;
        Preparation setUp = work -> { };
        String[] said = new String[0];
        Preparation after = work -> { };

        Refusal(String name) {
            this.name = name;
        }
    }

    /**
     * Runs in a folder "work" of the test's, as a user whose id is in no user database when asked
     * ({@code setpriv}: needs root); "work" and the test's folder are open to that user.
     */
    private Run refused(Refusal c) throws Exception {
        Path work = Files.createDirectories(tmp.resolve("work"));
        c.setUp.apply(work);
        Process process = start(c.prefix, c.env, work, NATIVES_JAR + File.pathSeparator + PROBE_JAR, c.options,
                LoaderProbe.class.getName(), "load");
        return finish(process);
    }

    @TestFactory
    Stream<DynamicTest> anUnusableCacheIsRefusedWithItsReasonAndNothingIsWrittenElsewhere() throws Exception {
        List<Refusal> cases = new ArrayList<>();
        String noCache = "-Dtarnwick.cache=";

        Refusal noHome = new Refusal("no home, no HOME, no XDG_CACHE_HOME (user.home \"?\")");
        noHome.options.addAll(List.of(noCache, "-Duser.home=?"));
        noHome.said = new String[] {"no cache folder", "user.home is \"?\"", "HOME is not set",
            "XDG_CACHE_HOME is not set", "set -Dtarnwick.cache=<folder>, XDG_CACHE_HOME or HOME"};
        noHome.after = work -> assertEquals(List.of(), list(work), "nothing written into the current folder");
        cases.add(noHome);

        Refusal noAccount = new Refusal("a user id with no account and no HOME (setpriv)");
        noAccount.needsRoot = true;
        noAccount.prefix.addAll(List.of("setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"));
        noAccount.options.add(noCache);
        noAccount.setUp = work -> {
            Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rwxr-xr-x"));
            Files.setPosixFilePermissions(work, PosixFilePermissions.fromString("rwxrwxrwx"));
        };
        noAccount.said = noHome.said;
        noAccount.after = noHome.after;
        cases.add(noAccount);

        Refusal homeIsAFile = new Refusal("HOME and XDG_CACHE_HOME unset, a home that cannot hold a cache");
        homeIsAFile.options.addAll(List.of(noCache, "-Duser.home=" + tmp.resolve("home-file")));
        homeIsAFile.setUp = work -> Files.writeString(tmp.resolve("home-file"), "a file");
        homeIsAFile.said = new String[] {"cannot create the folder " + tmp.resolve("home-file").resolve(".cache"),
            "-Dtarnwick.cache=<folder>"};
        cases.add(homeIsAFile);

        Path elsewhere = tmp.resolve("elsewhere");
        Refusal versionLink = new Refusal("a version folder that is a symbolic link");
        versionLink.setUp = work -> {
            Files.createDirectories(elsewhere);
            Files.createDirectories(cache(), PosixFilePermissions.asFileAttribute(
                    PosixFilePermissions.fromString("rwx------")));
            Files.createSymbolicLink(cache().resolve(VERSION), elsewhere);
        };
        versionLink.said = new String[] {"refused: the folder " + cache().resolve(VERSION) + " is a symbolic link"};
        versionLink.after = work -> assertEquals(List.of(), list(elsewhere), "nothing created where the link points");
        cases.add(versionLink);

        Refusal cacheLink = new Refusal("a cache folder that is a symbolic link");
        cacheLink.setUp = work -> {
            Files.createDirectories(elsewhere);
            Files.createSymbolicLink(cache(), elsewhere);
        };
        cacheLink.said = new String[] {"refused: the folder " + cache() + " is a symbolic link"};
        cacheLink.after = versionLink.after;
        cases.add(cacheLink);

        Refusal notPermitted = new Refusal("a cache folder its user may not create (setpriv)");
        notPermitted.needsRoot = true;
        notPermitted.prefix.addAll(noAccount.prefix);
        notPermitted.options.add("-Dtarnwick.cache=" + tmp.resolve("root-only").resolve("cache"));
        notPermitted.setUp = work -> {
            Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rwxr-xr-x"));
            Files.createDirectories(tmp.resolve("root-only"));
            Files.setPosixFilePermissions(tmp.resolve("root-only"), PosixFilePermissions.fromString("rwxr-xr-x"));
        };
        notPermitted.said = new String[] {"cannot create the folder " + tmp.resolve("root-only").resolve("cache")
            + ": permission denied", "-Dtarnwick.cache=<folder>"};
        cases.add(notPermitted);

        Path small = tmp.resolve("small");
        Refusal noSpace = new Refusal("a cache on a file system without room for the library");
        noSpace.needsRoot = true; // a file system of 1 MiB of the child's own, in a mount namespace
        noSpace.prefix.addAll(List.of("unshare", "--mount", "--propagation", "private", "sh", "-c",
                "mount -t tmpfs -o size=1m tarnwick-test \"$0\" && exec \"$@\"", small.toString()));
        noSpace.options.add("-Dtarnwick.cache=" + small.resolve("cache"));
        noSpace.setUp = work -> Files.createDirectories(small);
        noSpace.said = new String[] {"cannot write the ", "bytes of the library into "
            + small.resolve("cache").resolve(VERSION).resolve("linux-x86-64") + ": No space left on device",
            "-Dtarnwick.cache=<folder>"};
        cases.add(noSpace);

        return cases.stream().map(c -> DynamicTest.dynamicTest(c.name, () -> {
            Assumptions.assumeTrue(!c.needsRoot || System.getProperty("user.name").equals("root"), "needs root");
            deleteTree(tmp.resolve("work"));
            deleteTree(elsewhere);
            deleteTree(cache());
            Run run = refused(c);
            String error = run.error();
            for (String part : c.said) {
                assertTrue(error.contains(part), "'" + part + "' in\n" + run);
            }
            c.after.apply(tmp.resolve("work"));
        }));
    }

    @Test
    void aUserIdWithNoAccountLoadsFromACacheOfItsOwn() throws Exception {
        Assumptions.assumeTrue(System.getProperty("user.name").equals("root"), "needs root to be another user");
        Path work = Files.createDirectories(tmp.resolve("work"));
        Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rwxr-xr-x"));
        Files.setPosixFilePermissions(work, PosixFilePermissions.fromString("rwxrwxrwx"));
        Path own = work.resolve("cache");
        Process process = start(List.of("setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"), Map.of("HOME", ""),
                work, NATIVES_JAR + File.pathSeparator + PROBE_JAR, List.of("-Dtarnwick.cache=" + own),
                LoaderProbe.class.getName(), "load");
        Path copy = own.resolve(VERSION).resolve("linux-x86-64").resolve("libtarnwick.so");
        assertEquals(copy.toString(), finish(process).loaded());
        assertEquals(4242, Files.getAttribute(copy, "unix:uid"), "the copy is the user's own");
        // Its owner's write into it in place is refused (a JVM that maps it would crash), and so is a new
        // file in its folder; a damaged copy is replaced all the same.
        for (String write : List.of("printf x >> \"$0\"", "printf x > \"$(dirname \"$0\")/other\"")) {
            Process p = new ProcessBuilder("setpriv", "--reuid=4242", "--regid=4242", "--clear-groups", "sh", "-c",
                    write, copy.toString()).redirectErrorStream(true).start();
            String said = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(p.waitFor(30, TimeUnit.SECONDS), write);
            assertTrue(p.exitValue() != 0 && said.contains("Permission denied"), write + ": " + said);
        }
        assertArrayEquals(jarEntry(LINUX), Files.readAllBytes(copy), "the copy is whole");
        Files.setPosixFilePermissions(copy.getParent(), PosixFilePermissions.fromString("rwx------"));
        Files.write(copy, "damaged".getBytes(StandardCharsets.US_ASCII), java.nio.file.StandardOpenOption.APPEND);
        Files.setPosixFilePermissions(copy.getParent(), PosixFilePermissions.fromString("r-x------"));
        process = start(List.of("setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"), Map.of("HOME", ""),
                work, NATIVES_JAR + File.pathSeparator + PROBE_JAR, List.of("-Dtarnwick.cache=" + own),
                LoaderProbe.class.getName(), "load");
        assertEquals(copy.toString(), finish(process).loaded());
        assertArrayEquals(jarEntry(LINUX), Files.readAllBytes(copy), "the damaged copy is replaced");
        assertEquals("r-x------", permissions(copy));
        assertEquals("r-x------", permissions(copy.getParent()));
        assertEquals(List.of("libtarnwick.so"), list(copy.getParent()), "no temporary file left");
    }

    private static List<String> list(Path folder) throws IOException {
        try (Stream<Path> files = Files.walk(folder)) {
            return files.filter(p -> !p.equals(folder)).map(p -> folder.relativize(p).toString()).sorted()
                    .collect(Collectors.toList());
        }
    }

    @Test
    void jvmsUnpackingAtTheSameMomentAllLoadOneWholeCopy() throws Exception {
        int jvms = 4;
        Path go = tmp.resolve("go");
        List<Process> processes = new ArrayList<>();
        for (int i = 0; i < jvms; i++) {
            processes.add(start(NATIVES_JAR + File.pathSeparator + PROBE_JAR,
                    List.of("-Dprobe.ready=" + tmp.resolve("ready-" + i), "-Dprobe.go=" + go),
                    LoaderProbe.class.getName(), "load"));
        }
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
        for (int i = 0; i < jvms; i++) {
            while (!Files.exists(tmp.resolve("ready-" + i)) && System.nanoTime() < deadline) {
                Thread.sleep(5);
            }
        }
        Files.createFile(go);
        for (Process process : processes) {
            assertEquals(cachedCopy().toString(), finish(process).loaded());
        }
        try (Stream<Path> files = Files.list(cachedCopy().getParent())) {
            assertEquals(List.of("libtarnwick.so"), files.map(p -> p.getFileName().toString()).collect(Collectors.toList()),
                    "no temporary file left");
        }
        assertArrayEquals(jarEntry(LINUX), Files.readAllBytes(cachedCopy()));
        assertSealed();
    }

    @TestFactory
    Stream<DynamicTest> whenNothingFitsTheErrorSaysWhatWasTried() throws Exception {
        Path missing = tmp.resolve("missing");
        Path junk = Files.createDirectories(tmp.resolve("junk"));
        Files.writeString(junk.resolve("libtarnwick.so"), "not a library");
        String libraryPath = "-Djava.library.path=" + missing + File.pathSeparator + junk;
        return Stream.of(
                DynamicTest.dynamicTest("a platform the jar has no library for", () -> {
                    String error = probe(List.of(libraryPath), "find", "Linux", "aarch64").error();
                    for (String part : List.of("for linux-aarch64 (os.name=Linux, os.arch=aarch64)",
                            "natives/linux-aarch64/libtarnwick.so (jar): not in this jar (it carries linux-x86-64)",
                            missing.resolve("libtarnwick.so") + " (java.library.path): not there",
                            junk.resolve("libtarnwick.so") + " (java.library.path): ",
                            "-Dtarnwick.library=<file or folder>")) {
                        assertTrue(error.contains(part), "'" + part + "' in\n" + error);
                    }
                }),
                DynamicTest.dynamicTest("an override that does not load: nothing else is tried", () -> {
                    String error = probe(List.of("-Dtarnwick.library=" + missing), "load").error();
                    assertTrue(error.contains(missing + " (tarnwick.library): "), error);
                    assertFalse(error.contains("java.library.path)") || error.contains("(jar)"), error);
                    assertFalse(Files.exists(cache()), "nothing unpacked");
                }),
                DynamicTest.dynamicTest("an override naming a folder: its library is loaded", () -> {
                    Path folder = Files.createDirectories(tmp.resolve("override"));
                    Files.write(folder.resolve("libtarnwick.so"), jarEntry(LINUX));
                    assertEquals(folder.resolve("libtarnwick.so").toString(),
                            probe(List.of("-Dtarnwick.library=" + folder), "load").loaded());
                }));
    }
}
