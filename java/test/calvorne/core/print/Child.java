/*
 * Runs a Scenario in a fresh JVM, with a fresh load of the library and its own
 * stand-in printer configuration, and collects what it printed.
 *
 * The library keeps one print session per process and the stand-in reads its
 * configuration once at load, so first-use behaviour and the end-of-process
 * report can only be seen from outside the process.
 */
package calvorne.core.print;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

final class Child {
    private static final long TIMEOUT_SECONDS = 60;

    /** What the child printed: every "key=value" line of its standard output, in order. */
    final Map<String, String> results = new LinkedHashMap<>();
    final List<String> stdout = new ArrayList<>();
    String stderr;
    int exitCode;

    private Child() {
    }

    /**
     * Runs {@code Scenario <scenario>} with the given stand-in variables; every other
     * TARNWICK_STANDIN_ variable of this process is removed from the child's environment.
     */
    static Child run(String scenario, Map<String, String> standIn, Path workDir)
            throws IOException, InterruptedException {
        return run(standIn, workDir, scenario, Scenario.class.getName(), scenario);
    }

    /** Runs {@code mainClass args...}; its output files are named after {@code label}. */
    static Child run(Map<String, String> standIn, Path workDir, String label, String mainClass, String... args)
            throws IOException, InterruptedException {
        return run(standIn, workDir, List.of(), label, mainClass, args);
    }

    /** The same with more JVM options, after the usual ones (a repeated -D property wins). */
    static Child run(Map<String, String> standIn, Path workDir, List<String> jvmOptions, String label,
                     String mainClass, String... args) throws IOException, InterruptedException {
        return run(standIn, workDir, List.of(), jvmOptions, label, mainClass, args);
    }

    /**
     * The same through {@code prefix}, a command that runs the rest of its arguments (a shell that
     * adds an argument of bytes that this JVM's locale could not pass on, for one).
     */
    static Child run(Map<String, String> standIn, Path workDir, List<String> prefix, List<String> jvmOptions,
                     String label, String mainClass, String... args) throws IOException, InterruptedException {
        String classPath = System.getProperty("tarnwick.test.classpath");
        if (classPath == null) {
            throw new IllegalStateException("run with -Dtarnwick.test.classpath=<tarnwick.jar>:<tarnwick-tests.jar>");
        }
        Path java = Path.of(System.getProperty("java.home"), "bin", "java");
        List<String> command = new ArrayList<>(prefix);
        command.addAll(List.of(java.toString(),
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-Djava.awt.headless=true",
                "-cp", classPath));
        command.addAll(jvmOptions);
        command.add(mainClass);
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().keySet().removeIf(name -> name.startsWith("TARNWICK_STANDIN_"));
        builder.environment().putAll(standIn);
        builder.directory(workDir.toFile());
        Path out = workDir.resolve(label + ".stdout");
        Path err = workDir.resolve(label + ".stderr");
        builder.redirectOutput(out.toFile());
        builder.redirectError(err.toFile());

        Process process = builder.start();
        if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException(label + " still running after " + TIMEOUT_SECONDS + " s");
        }
        Child child = new Child();
        child.exitCode = process.exitValue();
        child.stdout.addAll(Files.readAllLines(out, StandardCharsets.UTF_8));
        child.stderr = Files.readString(err, StandardCharsets.UTF_8);
        for (String line : child.stdout) {
            int eq = line.indexOf('=');
            if (eq > 0) {
                child.results.put(line.substring(0, eq), line.substring(eq + 1));
            }
        }
        return child;
    }

    /** One result of the child; fails with the child's whole output when it is missing. */
    String get(String key) {
        String value = results.get(key);
        if (value == null) {
            throw new AssertionError("no result '" + key + "' from the child (exit " + exitCode + ")\n" + this);
        }
        return value;
    }

    @Override
    public String toString() {
        return "--- stdout\n" + String.join("\n", stdout) + "\n--- stderr\n" + stderr;
    }

    /** The lines of a stand-in trace or report file; none when it was not written. */
    static List<String> lines(Path file) throws IOException {
        return Files.exists(file) ? Files.readAllLines(file, StandardCharsets.UTF_8) : List.of();
    }
}
