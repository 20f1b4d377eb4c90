; No .INESPRG: a warning about the whole file.
    nop
