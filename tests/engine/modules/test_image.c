/* An image with one exported function, loaded by the engine image tests. */
int qveng_test_answer(void) { return 42; }
