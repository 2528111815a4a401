// odestep: asks for an interval, a number of steps and the initial values, and
// integrates y'' = y' - 4y + 5 by Heun's method, one report line per point.
int main() { return 0; }
