// Nothing but a program to link one library into, whole, with only the libraries it declares it
// needs (tests/layers/CMakeLists.txt): a symbol that it takes from a library above it is
// undefined here, and the link fails.
int main() { return 0; }
