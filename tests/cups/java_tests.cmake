# Java tests over CUPS: filled in with the CUPS queues of the tests.
