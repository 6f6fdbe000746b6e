// The program that makes a precompiled header shared by several targets (quendal_precompiled in
// Quendal.cmake): its one object is compiled with the header, the others reuse it.
int main() {
    return 0;
}
