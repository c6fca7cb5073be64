// Does nothing, linked as office-text is: its run is what starting that
// program costs, the floor beside office-text's timings.

int main() { return 0; }
