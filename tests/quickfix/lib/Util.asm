ptr = $10
    inc a
    jmp undefined_target
