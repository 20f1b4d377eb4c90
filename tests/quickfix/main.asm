; A sample with errors and warnings in two files, for the editor tests of the one-line form.
    .inesprg 1
    .include "lib/util"
    lda (ptr),y
    lda missing_name
    bne far_away
    .ds 200
far_away:
rts
late = later
later:
