; debug.asm - the demo with its debugging aid switched on: assembles to DEBUG.NES (make debug).
DEBUG   = 1                     ; read by the .ifndef and .if lines of demo.asm
        .include "demo.asm"
