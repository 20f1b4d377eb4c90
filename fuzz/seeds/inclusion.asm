1  .list
  .include "inc"
  .include "LIB.ASM"
start:  .incbin "DATA.BIN"
  .incbin "data.bin"
  incmac 5
  .db incf(3), libword >> 8, LOW(inclabel)
  .bank 127
  .org $FF9A
  .dw start
  .incbin "DATA.BIN"
