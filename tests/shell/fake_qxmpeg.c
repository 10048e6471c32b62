/* Loads like the decoder library; the probe only needs it to load. */
int kalvor_test_fake_qxmpeg(void) { return 1; }
