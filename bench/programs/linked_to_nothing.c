/* The cheapest program the host can start: no library but the C runtime,
   nothing done. The start-up benchmarks measure whole processes against it. */
int main(void) {
    return 0;
}
