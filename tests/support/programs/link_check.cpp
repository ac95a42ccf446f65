// Linked with one core library whole and the libraries it names; the build is the check.
int main() { return 0; }
