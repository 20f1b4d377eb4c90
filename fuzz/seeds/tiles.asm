0  .list
  .inesprg 1
  .ineschr 1
  .code
  .bank 1, "tiles"
  .org $0000
pic:    .incchr "PIC.PCX"
part:   .incchr "PIC.PCX", 1, 2
corner: .incchr "pic.pcx", 8, 8, 1, 1
planes: .incchr "PLANES.PCX"
one:    .incchr "PLANES.PCX", 0, 8, 2, 1
face:   .defchr $00111100, $01222210, $12022021, $12222221, $12022021, $12200221, $01222210, $00111100
  .dw pic, part, corner, planes, one, face
