// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

// Stands in for the market contract: ERC-1155 balances and operator approvals, the market
// registry, and the redemption reached through selector 0xab50070d (bytes32 market id, uint8
// outcome, uint256 amount). Helpers let a test put markets and balances in place and make a
// redemption of one outcome revert once mined: a gas estimate (sent without a gas price) still
// passes, so the transaction reaches the chain and its receipt says reverted.
contract TestMarket {
    struct Market {
        address record;
        uint8 result;
    }

    mapping(address => mapping(uint256 => uint256)) public balanceOf;
    mapping(address => mapping(address => bool)) public isApprovedForAll;
    mapping(bytes32 => Market) public markets;
    mapping(uint8 => bool) public redeemReverts;
    uint256 public redeemCount;

    event ApprovalForAll(address indexed owner, address indexed operator, bool approved);
    event Redeemed(address indexed owner, bytes32 marketId, uint8 outcome, uint256 amount);

    function setApprovalForAll(address operator, bool approved) external {
        isApprovedForAll[msg.sender][operator] = approved;
        emit ApprovalForAll(msg.sender, operator, approved);
    }

    function setMarket(bytes32 marketId, address record, uint8 result) external {
        markets[marketId] = Market(record, result);
    }

    function setTokenBalance(address owner, uint256 tokenId, uint256 amount) external {
        balanceOf[owner][tokenId] = amount;
    }

    function setRedeemReverts(uint8 outcome, bool reverts) external {
        redeemReverts[outcome] = reverts;
    }

    fallback() external {
        require(msg.sig == bytes4(0xab50070d), "unknown function");
        (bytes32 marketId, uint8 outcome, uint256 amount) = abi.decode(msg.data[4:], (bytes32, uint8, uint256));
        require(!redeemReverts[outcome] || tx.gasprice == 0, "redemption refused");
        Market memory market = markets[marketId];
        require(market.record != address(0) && market.result != 255, "market not resolved");
        uint256 tokenId = uint256(keccak256(abi.encodePacked(marketId, outcome)));
        require(balanceOf[msg.sender][tokenId] >= amount, "not enough tokens");
        balanceOf[msg.sender][tokenId] -= amount;
        redeemCount += 1;
        emit Redeemed(msg.sender, marketId, outcome, amount);
    }
}
