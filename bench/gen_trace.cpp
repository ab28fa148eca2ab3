// Synthetic trace generator. (being written)
int main() { return 0; }
