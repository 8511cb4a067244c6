; Benchmark workload for dravik-cli bench: the work of a BASIC interpreter
; running "A = A * B" statements over and over, with the LCD timer
; interrupt running. Each pass tokenises the statement text, looks up and
; stores variables, multiplies two 16-digit decimal numbers, copies the line
; and shows digits of the result on the LCD.
;
; Memory: code in segment 0 (reset and interrupt vectors in the 16-bit-wide
; ROM, the rest in byte-wide ROM from &H0C00); stack, IX and IZ data in
; segment 1, which holds the RAM at offsets &H6000-&HFFFF.
;
; Registers: $0 = 0 (named by $sx: displacement 0), $1 counts LCD timer
; interrupts, $2-$7 loop counters and characters, $8-$15 the multiplicand,
; $16-$23 the product, $24-$27 statement text and LCD command, $28-$31 the
; multiplier.

        wide
        org &H00000
        jp main                 ; reset
        org &H00032
        jp lcd_tick             ; LCD timer, source &H01

        bytewide
        org &H00C00
main:   pst ua,&H54             ; code segment 0; stack, IX and IZ segment 1
        pre ss,&H8000
        pre us,&H9000
        ppo &HC7                ; controllers running, timer on, both enables, command
        stl &H14                ; display on
        pst ie,&H08             ; LCD timer interrupt enabled
        psr sx,0
        psr sy,1
        ld $0,&H00
        ld $1,&H00

; Variable B, a 16-digit decimal number, at &H7100.
        pre ix,&H7100
        ldw $8,&H4567
        ldw $10,&H0123
        ldw $12,&H0000
        ldw $14,&H0000
        stim $8,(ix+$sx),8

; The statement text "PRINPRINT A:" at &H7000.
        pre ix,&H7000
        ld $24,&H50             ; P
        ld $25,&H52             ; R
        ld $26,&H49             ; I
        ld $27,&H4E             ; N
        stim $24,(ix+$sx),4
        stim $24,(ix+$sx),4
        ld $24,&H54             ; T
        ld $25,&H20             ; blank
        ld $26,&H41             ; A
        ld $27,&H3A             ; :
        stim $24,(ix+$sx),4

statement:
; Tokenise: walk the text through IX, one byte at a time, up to the
; statement separator.
        pre ix,&H7000
        ld $2,&H10              ; at most 16 characters
scan:   ldi $3,(ix+$sx)         ; next character
        sbc $3,&H3A             ; ":" ends the statement
        jr z,scanned
        sbc $3,&H20             ; blanks are skipped
        jr z,skip
        ad $4,$3                ; a running hash of the token
        xr $4,&H5A
skip:   sb $2,&H01
        jr nz,scan
scanned:

; Look up the operands: B from its variable, A's digits as the multiplier.
        pre ix,&H7100
        ldm $8,(ix+$sx),8
        ldw $28,&H5678
        ldw $30,&H1234
        cal multiply

; Store the product as A, and keep a 16-bit running sum through the stack.
        pre iz,&H7200
        stm $16,(iz+$sx),8
        ldw $5,(iz+$sx)
        adw $5,$8
        phsw $6
        ppsw $5
        sbw $5,$10
        jr c,no_carry
        adw $5,$8
no_carry:

; Copy the line to the work area.
        pre ix,&H7000
        pre iy,&H700F
        pre iz,&H7400
        bup

; Show four digit pairs of the product at the start of the LCD.
        ppo &HC7                ; command: draw at the start of row 0
        ldw $24,&H8003
        ldw $26,&H0000
        stlm $24,3
        ppo &HC6                ; data
        stlm $16,4
        jp statement

; Product := multiplicand x multiplier, shift and add: for each of the
; multiplier's eight digits, from the lowest, add the multiplicand that
; many times, then multiply the multiplicand by ten.
multiply:
        xrm $16,$16,8           ; product := 0
        ld $7,&H08
digit:  ld $2,$28
        an $2,&H0F              ; the lowest digit
        jr z,next_digit
add:    adbm $16,$8,8
        sb $2,&H01
        jr nz,add
next_digit:
        dium $8,8               ; multiplicand x 10
        didm $31,4              ; next digit of the multiplier
        sb $7,&H01
        jr nz,digit
        rtn

; The LCD timer interrupt: counts its ticks.
lcd_tick:
        ad $1,&H01
        rtni
