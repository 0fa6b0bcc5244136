// Keeps the class library non-empty until its first classes land.
